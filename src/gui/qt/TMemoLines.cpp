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
  rows_ = 0;
  firstPut_ = lastPut_ = lastChanged_ = -1;
  endResetModel();
}

std::string TMemoLines::Get(int index) const {
  return lines_.at(static_cast<size_t>(index));
}

void TMemoLines::Put(int index, const std::string& line) {
  lines_.at(static_cast<size_t>(index)) = line;
  lastChanged_ = index;
  // A line without its row yet is measured when the row is made.
  if (index >= rows_) return;
  Measure(index);
  firstPut_ = firstPut_ < 0 ? index : std::min(firstPut_, index);
  lastPut_ = std::max(lastPut_, index);
}

void TMemoLines::Add(const std::string& line) {
  lines_.push_back(line);
  lastChanged_ = Count() - 1;
}

void TMemoLines::Show() {
  if (firstPut_ >= 0) {
    // The memo takes every row's size again after a change of rows or of their data.
    emit dataChanged(createIndex(firstPut_, 0), createIndex(lastPut_, 0), {Qt::DisplayRole});
    firstPut_ = lastPut_ = -1;
  }
  if (rows_ < Count()) {
    beginInsertRows({}, rows_, Count() - 1);
    for (int index = rows_; index < Count(); ++index) Measure(index);
    rows_ = Count();
    endInsertRows();
  }
  if (lastChanged_ >= 0) memo_.scrollTo(createIndex(lastChanged_, 0));
  lastChanged_ = -1;
}

void TMemoLines::Measure(int index) {
  const QString shown = Shown(lines_[static_cast<size_t>(index)]);
  const int width = QFontMetrics(memo_.font()).horizontalAdvance(shown) + rowMargin_;
  rowSize_.setWidth(std::max(rowSize_.width(), width));
}

int TMemoLines::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : rows_;
}

QVariant TMemoLines::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rows_) return {};
  switch (role) {
    case Qt::DisplayRole:
      return Shown(lines_[static_cast<size_t>(index.row())]);
    case Qt::SizeHintRole:
      return rowSize_;
    default:
      return {};
  }
}
