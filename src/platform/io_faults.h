#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

// Two test hooks of the platform layers. Only each platform's system calls call them
// (posix/system_calls.h, windows/system_calls.h), through which the streams and the file
// services reach the system; so each hook is called in one place per platform. The programs
// never set them: while they are off, a call costs one test of a counter and one of a pointer.
// One process, one thread: a folder's check reads its files on several threads, so a test
// that sets a hook around one gives it a folder of one file.
//
// - The fault switch makes one system call fail as if the system had refused it, so that a
//   test can walk every failure path of a run; or, from some point on, every call, as when
//   the power goes. It answers as a failed device does, or with the error number a test
//   chooses, as a file system that cannot do what is asked answers.
// - The change reports tell a test what each call that changed stable storage has done. So
//   the test can keep its own account of what a power cut would leave: each file's content and
//   each folder's names as of their last flush.
namespace io_faults {

// The kinds of operation, for the test's report of which one failed.
// kAttributes: a file's mode or attributes set.
enum class TOperation {
  kOpen,
  kRead,
  kWrite,
  kAttributes,
  kCopy,
  kRename,
  kDelete,
  kTruncate,
  kFlush,
  kClose
};

struct TSwitch {
  long failAt = 0;        // the operation to fail, counted from 1; 0 when off
  bool andLater = false;  // every operation after it fails as well
  // Only operations of this kind are counted (and failed) when set.
  std::optional<TOperation> only;
  // The system's error number the failure answers with; 0: a failed device's.
  int error = 0;
  long seen = 0;  // operations since the switch was set
  bool hit = false;
  TOperation failed = TOperation::kOpen;
};

inline TSwitch faults;

// From now on, the `k`-th operation fails; 0 turns the switch off.
inline void FailOperation(long k) {
  faults = TSwitch{};
  faults.failAt = k;
}

// From now on, the first operation of kind `operation` fails with the system's error number
// `error`.
inline void FailFirst(TOperation operation, int error) {
  faults = TSwitch{};
  faults.failAt = 1;
  faults.only = operation;
  faults.error = error;
}

// From now on, every operation fails.
inline void FailEveryOperation() {
  faults = TSwitch{};
  faults.failAt = 1;
  faults.andLater = true;
}

// Counts one operation; true when it must fail. The caller then answers with the switch's
// error, or else as the system answers for a failed device (EIO, ERROR_IO_DEVICE), without
// making the call.
inline bool Fails(TOperation operation) {
  if (faults.failAt == 0 || (faults.only && *faults.only != operation)) return false;
  ++faults.seen;
  if (faults.seen < faults.failAt || (faults.seen > faults.failAt && !faults.andLater)) {
    return false;
  }
  if (!faults.hit) faults.failed = operation;
  faults.hit = true;
  return true;
}

enum class TChange {
  kCreate,       // a file was created at `path`
  kWrite,        // `bytes` were written at `offset` of the file open at `path`
  kCopy,         // `length` bytes of the file `from`, at `fromOffset`, were copied to `offset`
  kTruncate,     // the file open at `path` was given the length `length`
  kFileFlush,    // the content of the file at `path` is on stable storage
  kRename,       // the file at `path` is now named `newPath`, replacing what was there
  kDelete,       // the name `path` was removed
  kFolderFlush,  // the names in the folder `path` are on stable storage as they are now
};

// One change, as a system call reports it right after the system said it was made. Paths are
// as the layer named the file (for a folder flush, the folder); a field a kind does not use
// is empty. A write carries its bytes, so that a listener need not read a file that the layer
// holds open: a Windows handle of share mode 0 refuses every other open. A kernel's copy
// never has its bytes in hand, so it says where they came from instead.
struct TChangeReport {
  TChange change;
  std::string_view path = {};
  std::string_view newPath = {};
  int64_t offset = 0;
  std::span<const unsigned char> bytes = {};
  int64_t length = 0;
  std::string_view from = {};
  int64_t fromOffset = 0;
};

// A test's listener for the changes. It reads nothing back from the layers: to stop a run,
// it turns on the fault switch.
class TChangeListener {
 public:
  virtual void Changed(const TChangeReport& report) = 0;

 protected:
  ~TChangeListener() = default;
};

inline TChangeListener* changeListener = nullptr;

inline void Report(const TChangeReport& report) {
  if (changeListener != nullptr) changeListener->Changed(report);
}

}  // namespace io_faults
