#pragma once

#include <QAbstractListModel>
#include <QSize>
#include <string>
#include <vector>

#include "run/TLogLines.h"

class QListView;

// The log box's lines: a run's lines as the window shows them, and the model of `memo`, the
// list the window shows them in. It owns the lines' bytes exactly as the run gave them (file
// names are bytes) and shows each one decoded as a file name, one line per row; `memo` must
// outlive it. Changes reach the memo when Show is called, all at once: the lines added as new
// rows together, the lines put as one change of rows. Every row has one size, the widest
// line's, so a change moves no other row, and the memo paints only the rows in view. Only the
// window's thread may call it.
class TMemoLines final : public QAbstractListModel, public TLogLines {
  Q_OBJECT

 public:
  // Becomes `memo`'s model, with no lines.
  explicit TMemoLines(QListView& memo);

  void Clear() override;
  int Count() const override { return static_cast<int>(lines_.size()); }
  std::string Get(int index) const override;
  void Put(int index, const std::string& line) override;
  void Add(const std::string& line) override;

  // Shows the lines as they are now, and brings the line changed last into view. Does
  // nothing when nothing changed since the last call.
  void Show();

  // The rows the memo has been told of: the lines as of the last Show.
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  // Widens every row to line `index`'s width where it is the widest yet.
  void Measure(int index);

  QListView& memo_;
  std::vector<std::string> lines_;
  // What a row takes around its text, and its height, in the memo's style and font.
  int rowMargin_ = 0;
  QSize rowSize_;
  // The lines the memo has rows for; the rows put since the last Show, from first to last.
  int rows_ = 0;
  int firstPut_ = -1;
  int lastPut_ = -1;
  int lastChanged_ = -1;
};
