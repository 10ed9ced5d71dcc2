#include "stream/file_handle.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>

#include "platform/posix/file_state_of.h"
#include "platform/posix/system_calls.h"
#include "stream/stream_errors.h"

static_assert(sizeof(off_t) == 8, "history files need 64-bit file offsets");

namespace {

std::string Reason(int error) {
  return std::strerror(error);
}

const std::string kNotAFile = "It is not a regular file";

// POSIX I/O takes byte counts up to SSIZE_MAX.
size_t ClampCount(size_t count) {
  return std::min(count, static_cast<size_t>(std::numeric_limits<ssize_t>::max()));
}

// A lease's holder is told of another program's open by SIGIO, whose default ends the
// process. The answer needs no handler of its own: the rewrite under the lease goes on to its
// end and lets the file go. A handler a program set itself is left as it is.
void IgnoreLeaseBreaks() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction now {};
    if (::sigaction(SIGIO, nullptr, &now) == 0 && now.sa_handler == SIG_DFL) {
      ::signal(SIGIO, SIG_IGN);
    }
  });
}

}  // namespace

TFileHandle::TFileHandle(const std::string& path, TAccess access) : path_(path), native_(kClosed) {
  // A link is not followed, nor does a FIFO hold the open until a writer comes: only a
  // regular file is opened, even should one have been replaced since its folder was listed.
  const int flags =
      (access == TAccess::kRead ? O_RDONLY : O_WRONLY) | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  const int fd = system_calls::Open(path, flags);
  if (fd < 0) {
    const int error = errno;
    throw EFOpenError(
        "Cannot open file " + Quoted(path) + ". " + (error == ELOOP ? kNotAFile : Reason(error)),
        error);
  }

  // Files are held without sharing. flock locks belong to the open file description, so a
  // second open of the same file, in this process too, finds it taken.
  int locked;
  do {
    locked = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0 && errno != ENOLCK && errno != EOPNOTSUPP) {
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) {
      throw EFileInUse(path);
    }
    throw EFOpenError("Cannot open file " + Quoted(path) + ". " + Reason(error), error);
  }
  // Where the file system has no locks at all (some network mounts), the open goes on unlocked.
  struct stat st;
  if (system_calls::StatOf(fd, st) != 0) {
    const int error = errno;
    ::close(fd);
    throw EReadError("Cannot read the size of " + Quoted(path) + ": " + Reason(error));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    throw EFOpenError("Cannot open file " + Quoted(path) + ". " + kNotAFile);
  }
  stateAtOpen_ = FileStateOf(st);
  native_ = fd;
}

TFileHandle::~TFileHandle() {
  if (native_ != kClosed) ::close(static_cast<int>(native_));
}

size_t TFileHandle::ReadAt(int64_t offset, void* buffer, size_t count) {
  auto* out = static_cast<unsigned char*>(buffer);
  size_t done = 0;
  while (done < count) {
    const ssize_t n =
        system_calls::ReadAt(static_cast<int>(native_), out + done, ClampCount(count - done),
                             static_cast<off_t>(offset + static_cast<int64_t>(done)));
    if (n < 0) throw EReadError("Read error in " + Quoted(path_) + ": " + Reason(errno));
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

void TFileHandle::WriteAt(int64_t offset, const void* buffer, size_t count) {
  const auto* in = static_cast<const unsigned char*>(buffer);
  size_t done = 0;
  while (done < count) {
    const ssize_t n =
        system_calls::WriteAt(static_cast<int>(native_), path_, in + done, ClampCount(count - done),
                              static_cast<off_t>(offset + static_cast<int64_t>(done)));
    if (n < 0) throw EWriteError("Write error in " + Quoted(path_) + ": " + Reason(errno));
    if (n == 0) throw EWriteError("Write error in " + Quoted(path_) + ": nothing was written");
    done += static_cast<size_t>(n);
  }
}

void TFileHandle::Truncate(int64_t size) {
  if (system_calls::SetLength(static_cast<int>(native_), path_, static_cast<off_t>(size)) != 0) {
    throw EWriteError("Cannot cut " + Quoted(path_) + " to its new length: " + Reason(errno));
  }
}

TFileState TFileHandle::CurrentState() const {
  struct stat st;
  if (system_calls::StatOf(static_cast<int>(native_), st) != 0) {
    throw EReadError("Cannot read the size of " + Quoted(path_) + ": " + Reason(errno));
  }
  return FileStateOf(st);
}

void TFileHandle::StartWriteOut() {
  // Only a start: a failure here shows again in Sync.
  ::sync_file_range(static_cast<int>(native_), 0, 0, SYNC_FILE_RANGE_WRITE);
}

void TFileHandle::Sync() {
  if (system_calls::FlushFile(static_cast<int>(native_), path_) != 0) {
    throw EWriteError("Cannot flush " + Quoted(path_) + " to disk: " + Reason(errno));
  }
}

bool TFileHandle::HoldAgainstOtherOpens() {
  IgnoreLeaseBreaks();
  // A write lease: granted only while no other descriptor has the file open, and from then on
  // every other open waits until it is let go (or until the system's lease-break time, 45 s by
  // default, has passed).
  if (::fcntl(static_cast<int>(native_), F_SETLEASE, F_WRLCK) == 0) {
    holding_ = true;
    return true;
  }
  if (errno == EAGAIN || errno == EBUSY) throw EFileInUse(path_);
  // EINVAL: a file system without leases (network and FUSE mounts); EACCES: a file of another
  // user's, which only its owner may lease.
  return false;
}

void TFileHandle::LetOtherOpensIn() {
  if (!holding_) return;
  holding_ = false;
  ::fcntl(static_cast<int>(native_), F_SETLEASE, F_UNLCK);
}

void TFileHandle::Close() {
  const int fd = static_cast<int>(native_);
  native_ = kClosed;
  // The descriptor is released even when close reports an error, so it is never retried.
  if (system_calls::Close(fd) != 0) {
    throw EWriteError("Error closing " + Quoted(path_) + ": " + Reason(errno));
  }
}
