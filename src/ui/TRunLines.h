#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "run/TLogLines.h"

// The log lines of a run that goes on in a worker thread while the window's thread shows them.
// The run edits these lines, which answer it at once. The window's thread brings its own lines
// up to date with ShowChanges: the log box, which only that thread may touch. Every member may
// be called from any thread.
class TRunLines final : public TLogLines {
 public:
  void Clear() override;
  int Count() const override;
  std::string Get(int index) const override;
  void Put(int index, const std::string& line) override;
  void Add(const std::string& line) override;

  // Makes the same changes to `shown`, in the order they were made here, as have been made
  // since the last call; `shown` must have held the same lines as these after that call.
  void ShowChanges(TLogLines& shown);

 private:
  struct TChange {
    enum class TKind { kClear, kPut, kAdd } kind;
    int index;
    std::string line;
  };

  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  std::vector<TChange> changes_;
};
