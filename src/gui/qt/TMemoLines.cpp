#include "TMemoLines.h"

#include <QByteArray>
#include <QFile>
#include <QFontMetrics>
#include <QListView>
#include <QString>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <algorithm>

namespace {

// A line as the memo shows it: decoded the way the system decodes file names. Characters that
// would break it into several shown lines, and the other control characters, show as U+FFFD,
// so every line stays exactly one shown line.
QString Shown(const std::string& line) {
  QString text = QFile::decodeName(QByteArray(line.data(), static_cast<qsizetype>(line.size())));
  for (QChar& c : text) {
    const char16_t u = c.unicode();
    if (u < 0x20 || u == 0x7F || u == 0x2028 || u == 0x2029 || u == 0xFDD0 || u == 0xFDD1) {
      c = QChar::ReplacementCharacter;
    }
  }
  return text;
}

}  // namespace

TMemoLines::TMemoLines(QListView& memo) : memo_(memo) {
  memo_.setModel(this);
  Clear();
}

void TMemoLines::Clear() {
  beginResetModel();
  lines_.clear();
  // Measured afresh with each clear: the window sets the memo's font after making it.
  QStyleOptionViewItem row;
  row.initFrom(&memo_);
  row.font = memo_.font();
  row.features = QStyleOptionViewItem::HasDisplay;
  row.text = QStringLiteral("x");
  const QSize one = memo_.style()->sizeFromContents(QStyle::CT_ItemViewItem, &row, {}, &memo_);
  rowMargin_ = one.width() - QFontMetrics(row.font).horizontalAdvance(row.text);
  rowSize_ = QSize(rowMargin_, one.height());
  lastChanged_ = -1;
  endResetModel();
}

std::string TMemoLines::Get(int index) const {
  return lines_.at(static_cast<size_t>(index));
}

void TMemoLines::Put(int index, const std::string& line) {
  lines_.at(static_cast<size_t>(index)) = line;
  Measure(Shown(line));
  lastChanged_ = index;
  const QModelIndex changed = createIndex(index, 0);
  emit dataChanged(changed, changed, {Qt::DisplayRole});
}

void TMemoLines::Add(const std::string& line) {
  const int row = Count();
  beginInsertRows({}, row, row);
  lines_.push_back(line);
  Measure(Shown(line));
  lastChanged_ = row;
  endInsertRows();
}

void TMemoLines::Show() {
  if (lastChanged_ >= 0) memo_.scrollTo(createIndex(lastChanged_, 0));
}

void TMemoLines::Measure(const QString& shown) {
  // The memo takes every row's size again after a change of rows or of their data.
  const int width = QFontMetrics(memo_.font()).horizontalAdvance(shown) + rowMargin_;
  rowSize_.setWidth(std::max(rowSize_.width(), width));
}

int TMemoLines::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : Count();
}

QVariant TMemoLines::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= Count()) return {};
  switch (role) {
    case Qt::DisplayRole:
      return Shown(lines_[static_cast<size_t>(index.row())]);
    case Qt::SizeHintRole:
      return rowSize_;
    default:
      return {};
  }
}
