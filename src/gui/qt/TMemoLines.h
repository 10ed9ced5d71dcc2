#pragma once

#include <string>
#include <vector>

#include "run/TLogLines.h"

class QPlainTextEdit;

// The log box's lines: a run's lines as the window shows them. It owns the lines' bytes exactly as
// the run gave them (file names are bytes) and shows each one in `memo` decoded as a file name, one
// shown line per line; `memo` must outlive it. Every change is brought into view; the memo paints
// it when the window's thread is next idle. Only the window's thread may call it.
class TMemoLines final : public TLogLines {
 public:
  explicit TMemoLines(QPlainTextEdit& memo);

  void Clear() override;
  int Count() const override { return static_cast<int>(lines_.size()); }
  // Get and Put throw std::out_of_range for an index outside [0, Count()).
  std::string Get(int index) const override;
  void Put(int index, const std::string& line) override;
  void Add(const std::string& line) override;

 private:
  QPlainTextEdit& memo_;
  std::vector<std::string> lines_;
};
