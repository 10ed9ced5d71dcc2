#pragma once

#include <cerrno>

// A switch for tests that makes one I/O operation of the platform layers (the streams' file
// handle and the file services, on every platform) fail as if the system had refused it, so
// that a test can walk every failure path of a run. The programs never turn it on; while it is
// off, an operation costs one test of a counter. One switch per process, used from one thread.
namespace io_faults {

// The kinds of operation, for the test's report of which one failed.
enum class TOperation { kOpen, kRead, kWrite, kCopy, kRename, kDelete, kTruncate, kFlush, kClose };

struct TSwitch {
  long failAt = 0;  // the operation to fail, counted from 1; 0 when off
  long seen = 0;    // operations since the switch was set
  bool hit = false;
  TOperation failed = TOperation::kOpen;
};

inline TSwitch faults;

// From now on, the `k`-th operation fails; 0 turns the switch off.
inline void FailOperation(long k) {
  faults = TSwitch{};
  faults.failAt = k;
}

// Called by the platform layers just before each operation: true when this one must fail, as
// if the system had answered an I/O error. errno is set to EIO here; a Windows layer sets the
// system's last error (ERROR_IO_DEVICE) itself.
inline bool Inject(TOperation operation) {
  if (faults.failAt == 0 || ++faults.seen != faults.failAt) return false;
  faults.hit = true;
  faults.failed = operation;
  errno = EIO;
  return true;
}

}  // namespace io_faults
