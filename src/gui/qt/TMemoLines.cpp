#include "TMemoLines.h"

#include <QByteArray>
#include <QFile>
#include <QPlainTextEdit>
#include <QString>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace {

// A line as the memo shows it: decoded the way the system decodes file names. Characters that
// the document would take as the end of a line or of a text frame, and the other control
// characters, show as U+FFFD, so every line stays exactly one shown line.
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

TMemoLines::TMemoLines(QPlainTextEdit& memo) : memo_(memo) {
  // The lines are the record of a run; an undo history of its edits would only grow.
  memo_.setUndoRedoEnabled(false);
  memo_.clear();
}

void TMemoLines::Clear() {
  lines_.clear();
  memo_.clear();
}

std::string TMemoLines::Get(int index) const {
  return lines_.at(static_cast<size_t>(index));
}

void TMemoLines::Put(int index, const std::string& line) {
  lines_.at(static_cast<size_t>(index)) = line;
  QTextCursor cursor(memo_.document()->findBlockByNumber(index));
  cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
  cursor.insertText(Shown(line));
  // The caret follows the run, and the memo scrolls to keep it in view.
  cursor.movePosition(QTextCursor::StartOfBlock);
  memo_.setTextCursor(cursor);
}

void TMemoLines::Add(const std::string& line) {
  const bool first = lines_.empty();
  lines_.push_back(line);
  // An empty document still has one empty block: the first line takes it.
  QTextCursor cursor(memo_.document());
  cursor.movePosition(QTextCursor::End);
  if (!first) cursor.insertBlock();
  cursor.insertText(Shown(line));
  cursor.movePosition(QTextCursor::StartOfBlock);
  memo_.setTextCursor(cursor);
}
