#include "system_calls.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/io_faults.h"

namespace system_calls {
namespace {

using io_faults::TChange;
using io_faults::TOperation;

// The switch's failure, answered with its error or as the system answers a failed device.
bool Injected(TOperation operation) {
  if (!io_faults::Fails(operation)) return false;
  errno = io_faults::faults.error != 0 ? io_faults::faults.error : EIO;
  return true;
}

// Makes the call again while a signal interrupts it.
template <class TCall>
auto Retrying(TCall call) {
  // The type follows the call, so an int from open and an ssize_t from pread both keep their full
  // range.
  decltype(call()) result;
  do {
    result = call();
  } while (result < 0 && errno == EINTR);
  return result;
}

}  // namespace

int Open(const std::string& path, int flags, mode_t mode) {
  if (Injected(TOperation::kOpen)) return -1;
  // The switch is asked outside Retrying, so an open restarted after a signal still counts as one
  // operation.
  return Retrying([&] { return ::open(path.c_str(), flags, mode); });
}

int CreateNew(const std::string& path, int flags, mode_t mode) {
  if (Injected(TOperation::kOpen)) return -1;
  const int fd = Retrying([&] { return ::open(path.c_str(), flags | O_CREAT | O_EXCL, mode); });
  if (fd >= 0) io_faults::Report({.change = TChange::kCreate, .path = path});
  return fd;
}

int MakeTemporary(std::string& pathTemplate, int flags) {
  if (Injected(TOperation::kOpen)) return -1;
  // mkostemp writes the chosen name into the string's own buffer, so by the time of the report
  // `pathTemplate` holds the real name.
  const int fd = ::mkostemp(pathTemplate.data(), flags);
  if (fd >= 0) io_faults::Report({.change = TChange::kCreate, .path = pathTemplate});
  return fd;
}

int StatOf(int fd, struct stat& st) {
  if (Injected(TOperation::kRead)) return -1;
  return ::fstat(fd, &st);
}

int StatAt(const std::string& path, struct stat& st) {
  if (Injected(TOperation::kRead)) return -1;
  return ::stat(path.c_str(), &st);
}

int LinkStatAt(const std::string& path, struct stat& st) {
  if (Injected(TOperation::kRead)) return -1;
  return ::lstat(path.c_str(), &st);
}

int CheckWriteAccess(const std::string& path) {
  if (Injected(TOperation::kRead)) return -1;
  // As this process's own rights say, the effective ones: root may write any file.
  return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS);
}

DIR* OpenListing(const std::string& folder) {
  if (Injected(TOperation::kOpen)) return nullptr;
  return ::opendir(folder.c_str());
}

const dirent* ReadListing(DIR* listing) {
  // readdir tells its end from its failure only by errno.
  errno = 0;
  // This must follow the clearing of errno: the other way round, the injected EIO would be wiped
  // and the failure would read as the end of the listing.
  if (Injected(TOperation::kRead)) return nullptr;
  return ::readdir(listing);
}

ssize_t ReadAt(int fd, void* buffer, size_t count, off_t offset) {
  if (Injected(TOperation::kRead)) return -1;
  // pread may give fewer bytes than asked, and gives 0 at the end of the file; only an
  // interruption is retried here.
  return Retrying([&] { return ::pread(fd, buffer, count, offset); });
}

ssize_t WriteAt(int fd, const std::string& path, const void* bytes, size_t count, off_t offset) {
  if (Injected(TOperation::kWrite)) return -1;
  const ssize_t written = Retrying([&] { return ::pwrite(fd, bytes, count, offset); });
  // A short write reports just what was taken: of 4096 bytes asked, 1000 written are reported as
  // 1000.
  if (written > 0) {
    io_faults::Report(
        {.change = TChange::kWrite,
         .path = path,
         .offset = offset,
         .bytes = {static_cast<const unsigned char*>(bytes), static_cast<size_t>(written)}});
  }
  return written;
}

ssize_t CopyRange(int in, const std::string& inPath, off_t& inOffset, int out,
                  const std::string& outPath, off_t& outOffset, size_t count) {
  if (Injected(TOperation::kCopy)) return -1;
  // The call moves both offsets, so their starting values are kept for the report. Copying 50
  // bytes from 100 leaves `inOffset` at 150, while the report says 100.
  const off_t from = inOffset;
  const off_t to = outOffset;
  const ssize_t copied =
      Retrying([&] { return ::copy_file_range(in, &inOffset, out, &outOffset, count, 0); });
  if (copied > 0) {
    io_faults::Report({.change = TChange::kCopy,
                       .path = outPath,
                       .offset = to,
                       .length = copied,
                       .from = inPath,
                       .fromOffset = from});
  }
  return copied;
}

int SetLength(int fd, const std::string& path, off_t length) {
  if (Injected(TOperation::kTruncate)) return -1;
  const int result = Retrying([&] { return ::ftruncate(fd, length); });
  if (result == 0) {
    io_faults::Report({.change = TChange::kTruncate, .path = path, .length = length});
  }
  return result;
}

int SetMode(int fd, mode_t mode) {
  if (Injected(TOperation::kAttributes)) return -1;
  return ::fchmod(fd, mode);
}

int FlushFile(int fd, const std::string& path) {
  if (Injected(TOperation::kFlush) || ::fsync(fd) != 0) return -1;
  io_faults::Report({.change = TChange::kFileFlush, .path = path});
  return 0;
}

int FlushFolder(int fd, const std::string& folder) {
  if (Injected(TOperation::kFlush)) return -1;
  // EINVAL falls through to the report, so a listener counts the folder as flushed there too.
  if (::fsync(fd) != 0 && errno != EINVAL) return -1;
  io_faults::Report({.change = TChange::kFolderFlush, .path = folder});
  return 0;
}

int Close(int fd) {
  // An interrupted close is not repeated, since the number may by then belong to another open
  // file. A real failure returns before the switch is asked and is not counted.
  if (::close(fd) != 0 && errno != EINTR) return -1;
  return Injected(TOperation::kClose) ? -1 : 0;
}

int Rename(const std::string& from, const std::string& to) {
  if (Injected(TOperation::kRename) || ::rename(from.c_str(), to.c_str()) != 0) return -1;
  io_faults::Report({.change = TChange::kRename, .path = from, .newPath = to});
  return 0;
}

int RenameIfFree(const std::string& from, const std::string& to) {
  // The kernel checks and renames in one step, so a file appearing at `to` in between cannot be
  // overwritten.
  if (Injected(TOperation::kRename) ||
      ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
    return -1;
  }
  io_faults::Report({.change = TChange::kRename, .path = from, .newPath = to});
  return 0;
}

int Delete(const std::string& path) {
  if (Injected(TOperation::kDelete) || ::unlink(path.c_str()) != 0) return -1;
  io_faults::Report({.change = TChange::kDelete, .path = path});
  return 0;
}

}  // namespace system_calls
