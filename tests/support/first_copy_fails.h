#pragma once

// Makes a run's saving of a target's old content fail, as a full or failing disk would: the
// operation right after the first copy under way is made fails (io_faults.h). For tests that
// need a saved copy that cannot be made.

#include <string>

#include "platform/io_faults.h"

namespace testing_faults {

class TFirstCopyFails final : public io_faults::TChangeListener {
 public:
  TFirstCopyFails() { io_faults::changeListener = this; }
  ~TFirstCopyFails() {
    io_faults::changeListener = nullptr;
    io_faults::FailOperation(0);
  }
  TFirstCopyFails(const TFirstCopyFails&) = delete;
  TFirstCopyFails& operator=(const TFirstCopyFails&) = delete;

  void Changed(const io_faults::TChangeReport& report) override {
    if (report.change == io_faults::TChange::kCreate &&
        report.path.find(".korva-") != std::string::npos && !failed_) {
      failed_ = true;
      io_faults::FailOperation(1);
    }
  }

 private:
  bool failed_ = false;
};

}  // namespace testing_faults
