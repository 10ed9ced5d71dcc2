#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "TRunReport.h"
#include "run/TLogLines.h"

// The log lines of a run that goes on in a worker thread while the window's thread shows them:
// the run edits these lines, which answer it at once, and the window's thread brings its own
// lines (the log box, which only that thread may touch) up to date with ShowChanges. Every
// member may be called from any thread.
class TRunLines final : public TLogLines {
 public:
  void Clear() override;
  int Count() const override;
  // Get and Put throw std::out_of_range for an index outside [0, Count()).
  std::string Get(int index) const override;
  void Put(int index, const std::string& line) override;
  void Add(const std::string& line) override;

  // Makes the same changes to `shown`, in the order they were made here, as have been made
  // since the last call; `shown` must have held the same lines as these after that call.
  void ShowChanges(TLogLines& shown);

  // What the lines tell of the names the run finished; `finished` says whether it got to its
  // end. A line the run rewrote tells its outcome after the name it held. A line it added for
  // a copy tells it at its end.
  TRunCounts Counts(bool finished) const;

 private:
  struct TChange {
    enum class TKind { kClear, kPut, kAdd } kind;
    int index;
    std::string line;
  };

  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  // For each line, the length of the name it held before the run rewrote it, or kNotRewritten.
  std::vector<size_t> nameLengths_;
  // How many lines the listing gave: the lines there were when the first was rewritten.
  std::optional<size_t> listed_;
  std::vector<TChange> changes_;
};
