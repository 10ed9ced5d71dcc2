#pragma once

// Makes a run's rewrite of a file fail once it has begun, as a failing disk would: the
// operation right after the first write to a history file (not to a copy under way) fails
// (io_faults.h). The file then holds part of the merge, so the run must put it back from its
// saved copy. For tests of what a failed merge leaves and tells.

#include <string>
#include <string_view>
#include <utility>

#include "platform/io_faults.h"

namespace testing_faults {

class TRewriteFails final : public io_faults::TChangeListener {
 public:
  // `path`: the file whose rewrite fails, as the run names it; empty for the first one.
  explicit TRewriteFails(std::string path = {}) : path_(std::move(path)) {
    io_faults::changeListener = this;
  }
  ~TRewriteFails() {
    io_faults::changeListener = nullptr;
    io_faults::FailOperation(0);
  }
  TRewriteFails(const TRewriteFails&) = delete;
  TRewriteFails& operator=(const TRewriteFails&) = delete;

  void Changed(const io_faults::TChangeReport& report) override {
    if (failed_ || report.change != io_faults::TChange::kWrite || !OfAHistoryFile(report.path) ||
        (!path_.empty() && report.path != path_)) {
      return;
    }
    failed_ = true;
    io_faults::FailOperation(1);
  }

 private:
  // A history file's name has no extension: copies under way and the run's lock file have one.
  static bool OfAHistoryFile(std::string_view path) {
    const size_t slash = path.find_last_of("/\\");
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return name.find('.') == std::string_view::npos;
  }

  std::string path_;
  bool failed_ = false;
};

}  // namespace testing_faults
