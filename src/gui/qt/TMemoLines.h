#pragma once

#include <QElapsedTimer>
#include <string>
#include <vector>

#include "TLogLines.h"

class QPlainTextEdit;

// The log box's lines as a run works on them. It owns the lines' bytes exactly as the run gave
// them (file names are bytes) and shows each one in `memo` decoded as a file name, one shown
// line per line; `memo` must outlive it. Every change is brought into view and painted before
// the call returns, but at most once in each kPaintIntervalMs (a paint costs some fifteen times
// the change itself), so a run that holds the window's thread still shows how far it has got.
class TMemoLines final : public TLogLines {
 public:
  static constexpr int kPaintIntervalMs = 30;

  explicit TMemoLines(QPlainTextEdit& memo);

  void Clear() override;
  int Count() const override { return static_cast<int>(lines_.size()); }
  // Get and Put throw std::out_of_range for an index outside [0, Count()).
  std::string Get(int index) const override;
  void Put(int index, const std::string& line) override;
  void Add(const std::string& line) override;

 private:
  void ShowChange();

  QPlainTextEdit& memo_;
  std::vector<std::string> lines_;
  QElapsedTimer sincePaint_;
};
