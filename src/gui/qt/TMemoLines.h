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
// outlive it. A change costs the same however many lines there are: the memo paints only the
// rows in view, and every row has one size, the widest line's, so no change moves the others.
// Only the window's thread may call it.
class TMemoLines final : public QAbstractListModel, public TLogLines {
  Q_OBJECT

 public:
  // Becomes `memo`'s model, with no lines.
  explicit TMemoLines(QListView& memo);

  void Clear() override;
  int Count() const override { return static_cast<int>(lines_.size()); }
  // Get and Put throw std::out_of_range for an index outside [0, Count()).
  std::string Get(int index) const override;
  void Put(int index, const std::string& line) override;
  void Add(const std::string& line) override;

  // Brings the line changed last into view, once a batch of changes is made.
  void Show();

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  // Widens every row to `shown`'s width where it is the widest yet.
  void Measure(const QString& shown);

  QListView& memo_;
  std::vector<std::string> lines_;
  // What a row takes around its text, and its height, in the memo's style and font.
  int rowMargin_ = 0;
  QSize rowSize_;
  int lastChanged_ = -1;
};
