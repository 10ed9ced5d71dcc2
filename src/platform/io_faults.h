#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>

// Two test hooks in the platform layers (the streams' file handle and the file services, on
// every platform). The programs never set them; while they are off, each operation costs one
// test of a counter or a pointer. One process, one thread.
//
// - The fault switch makes one I/O operation fail as if the system had refused it, so that a
//   test can walk every failure path of a run; or, from some point on, every operation, as
//   when the power goes.
// - The change hook tells a test what each operation that changes stable storage has done, so
//   that the test can keep its own account of what a power cut would leave: each file's content
//   as of its last flush, each folder's names as of its last flush.
namespace io_faults {

// The kinds of operation, for the test's report of which one failed.
enum class TOperation { kOpen, kRead, kWrite, kCopy, kRename, kDelete, kTruncate, kFlush, kClose };

struct TSwitch {
  long failAt = 0;        // the operation to fail, counted from 1; 0 when off
  bool andLater = false;  // every operation after it fails as well
  long seen = 0;          // operations since the switch was set
  bool hit = false;
  TOperation failed = TOperation::kOpen;
};

inline TSwitch faults;

// From now on, the `k`-th operation fails; 0 turns the switch off.
inline void FailOperation(long k) {
  faults = TSwitch{};
  faults.failAt = k;
}

// From now on, every operation fails.
inline void FailEveryOperation() {
  faults = TSwitch{};
  faults.failAt = 1;
  faults.andLater = true;
}

// Called by the platform layers just before each operation: true when this one must fail, as
// if the system had answered an I/O error. errno is set to EIO here; a Windows layer sets the
// system's last error (ERROR_IO_DEVICE) itself.
inline bool Inject(TOperation operation) {
  if (faults.failAt == 0) return false;
  ++faults.seen;
  if (faults.seen < faults.failAt || (faults.seen > faults.failAt && !faults.andLater)) {
    return false;
  }
  if (!faults.hit) faults.failed = operation;
  faults.hit = true;
  errno = EIO;
  return true;
}

// What an operation that succeeded has changed. The path is the one the layer used (for a
// rename, `path` is the old name and `newPath` the new one; for a folder flush, the folder).
// A layer reports each change it makes to a file or a folder, right after the system call that
// made it succeeded, and nothing else: a listener's account of what a power cut leaves is only
// as true as these reports. A flush is reported only once the system says it is done (or, for
// a folder, that it keeps the folder's names by other means).
enum class TChange {
  kCreate,       // a file was created at `path`, or emptied there if it existed
  kWrite,        // bytes were written to the file open at `path`
  kTruncate,     // the file open at `path` was given a new length
  kFileFlush,    // the content of the file at `path` is on stable storage
  kRename,       // the file at `path` is now named `newPath`, replacing what was there
  kDelete,       // the name `path` was removed
  kFolderFlush,  // the names in the folder `path` are on stable storage as they are now
};

// A test's listener for the changes. The layers call it after the change is made, and read
// nothing back: to stop a run, a listener turns on the fault switch.
class TChangeListener {
 public:
  virtual void Changed(TChange change, const std::string& path, const std::string& newPath) = 0;
  // What a write put where, or (`bytes` null) the length a truncation gave the file. A layer
  // that has the bytes in hand reports them, so that the listener need not read a file that
  // the layer holds open: a Windows handle of share mode 0 refuses every other open.
  virtual void Wrote(const std::string& path, int64_t offset, const void* bytes, size_t count) = 0;

 protected:
  ~TChangeListener() = default;
};

inline TChangeListener* changeListener = nullptr;

// Called by the platform layers after each change of the kinds above but a rename.
inline void Changed(TChange change, const std::string& path) {
  if (changeListener != nullptr) changeListener->Changed(change, path, std::string());
}

// Called by a platform layer after `count` bytes at `bytes` were written at `offset`, in
// place of Changed(kWrite) where the layer has the bytes in hand.
inline void Wrote(const std::string& path, int64_t offset, const void* bytes, size_t count) {
  if (changeListener != nullptr) changeListener->Wrote(path, offset, bytes, count);
}

// Called by a platform layer after the file was given the length `size`, in place of
// Changed(kTruncate).
inline void Truncated(const std::string& path, int64_t size) {
  if (changeListener != nullptr) changeListener->Wrote(path, size, nullptr, 0);
}

// Called by the platform layers after each rename.
inline void Renamed(const std::string& path, const std::string& newPath) {
  if (changeListener != nullptr) changeListener->Changed(TChange::kRename, path, newPath);
}

}  // namespace io_faults
