#include "files/file_services.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/posix/file_state_of.h"
#include "platform/posix/system_calls.h"

namespace file_services {
namespace {

TResult Fail(int error) {
  return TResult::Failure(error);
}

// Owns one file descriptor and closes it at the end of its scope.
class TDescriptor {
 public:
  explicit TDescriptor(int fd) : fd_(fd) {}
  ~TDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  TDescriptor(const TDescriptor&) = delete;
  TDescriptor& operator=(const TDescriptor&) = delete;

  int Get() const { return fd_; }
  // Closes now, so that the system's report of the close can be seen. False on failure.
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return system_calls::Close(fd) == 0;
  }

 private:
  int fd_;
};

// The folder a path lies in, for the folder's own flush after a rename into it.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The start of the names of copies under way: short, so that any name the folder can hold can
// be copied to, and with an extension, so that it is never taken for a history file.
const std::string kScratchPrefix = ".korva-";

// What a copy that ends before the size taken at its start fails with: the file came up short
// of its size, which to the copy is a failed read.
constexpr int kEndedShort = EIO;

// Copies the bytes of `in` from `offset` on through a buffer to `out`, the file at `outPath`,
// up to the end of the file, which must not come before `size`.
TResult CopyByReading(int in, int out, const std::string& outPath, off_t offset, off_t size) {
  constexpr size_t kBufferSize = 256 * 1024;
  const std::unique_ptr<unsigned char[]> buffer(new unsigned char[kBufferSize]);
  for (;;) {
    const ssize_t got = system_calls::ReadAt(in, buffer.get(), kBufferSize, offset);
    if (got < 0) return Fail(errno);
    if (got == 0) return offset >= size ? TResult::Success() : Fail(kEndedShort);
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = system_calls::WriteAt(out, outPath, buffer.get() + done,
                                                static_cast<size_t>(got - done), offset + done);
      if (put < 0) return Fail(errno);
      done += put;
    }
    offset += got;
  }
}

// Copies all bytes of `in`, the file at `inPath`, to the empty file `out`, the file at `outPath`;
// `size` is its size
// when the copy starts, and a file that ends before it fails the copy rather than leaving a
// short one. copy_file_range lets the kernel move the bytes up to that size, or share them on
// file systems that can, without a trip through user space; the buffer then copies what may
// have been added since and finds the end of the file, so that one place decides whether the
// file ended short. Where the kernel cannot copy these two files (another file system, an old
// kernel), the buffer goes on from where the copy stands.
TResult CopyContents(int in, const std::string& inPath, int out, const std::string& outPath,
                     off_t size) {
  constexpr size_t kChunk = size_t{1} << 30;
  off_t inOffset = 0;
  off_t outOffset = 0;
  while (inOffset < size) {
    const ssize_t n =
        system_calls::CopyRange(in, inPath, inOffset, out, outPath, outOffset, kChunk);
    if (n > 0) continue;
    // Some file systems report nothing copied instead of an error: the buffer tells the truth.
    if (n == 0 || errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL) {
      break;
    }
    return Fail(errno);
  }
  return CopyByReading(in, out, outPath, inOffset, size);
}

// Whether a failed change of a file's mode says that the file system keeps no mode for it.
// Some have no permissions at all (ENOSYS, ENOTSUP: a FAT or exFAT stick through FUSE). Others
// give every file the mode and owner they were mounted with (EPERM: a share, a FUSE file
// system of another owner).
bool SaysModeNotKept(int error) {
  return error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP || error == EPERM;
}

// Flushes a folder's entries, so that a file renamed into it stays there after a power cut.
TResult SyncFolder(const std::string& folder) {
  TDescriptor dir(system_calls::Open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.Get() < 0) return Fail(errno);
  if (system_calls::FlushFolder(dir.Get(), folder) != 0) return Fail(errno);
  return TResult::Success();
}

}  // namespace

TFolderListing ListFolder(const std::string& folder) {
  TFolderListing listing;
  DIR* dir = system_calls::OpenListing(folder.empty() ? "." : folder);
  if (dir == nullptr) return listing;
  for (;;) {
    const dirent* entry = system_calls::ReadListing(dir);
    if (entry == nullptr) {
      listing.readError = errno;
      break;
    }
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    bool regular = entry->d_type == DT_REG;
    if (entry->d_type == DT_UNKNOWN) {
      // The file system does not say the kind in the listing: ask for the entry itself, not
      // for what a link points to.
      struct stat st;
      regular = ::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISREG(st.st_mode);
    }
    (regular ? listing.regularFiles : listing.otherEntries).push_back(name);
  }
  ::closedir(dir);
  return listing;
}

TKindResult KindOf(const std::string& path) {
  struct stat st;
  if (system_calls::LinkStatAt(path, st) == 0) {
    return {S_ISREG(st.st_mode) ? TFileKind::kRegularFile : TFileKind::kSomethingElse, 0};
  }
  if (SaysNothingThere(errno)) return {TFileKind::kNothing, 0};
  return {TFileKind::kUnknown, errno != 0 ? errno : -1};
}

bool SaysNothingThere(int error) {
  return error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG;
}

bool SaysRunCannotGoOn(int error) {
  return error == EIO || error == ENOSPC || error == EDQUOT || error == EMFILE || error == ENFILE ||
         error == ENOMEM;
}

bool SaysNameTooLong(int error) {
  return error == ENAMETOOLONG;
}

TResult CheckListable(const std::string& folder) {
  DIR* dir = system_calls::OpenListing(folder.empty() ? "." : folder);
  if (dir == nullptr) return Fail(errno);
  ::closedir(dir);
  return TResult::Success();
}

TStateResult StateOf(const std::string& path) {
  struct stat st;
  if (system_calls::StatAt(path.empty() ? "." : path, st) != 0) {
    return {{}, false, errno != 0 ? errno : -1};
  }
  return {FileStateOf(st), S_ISDIR(st.st_mode), 0};
}

TResult CheckWritable(const std::string& path) {
  if (system_calls::CheckWriteAccess(path) != 0) return Fail(errno);
  return TResult::Success();
}

bool IsScratchName(const std::string& name) {
  return name.size() == kScratchPrefix.size() + 6 && name.starts_with(kScratchPrefix);
}

bool RemoveAbandonedCopy(const std::string& path) {
  // A run holds each copy it makes locked until the copy has its name (StartCopy), so a lock
  // taken here means that no live run is making it.
  TDescriptor copy(system_calls::Open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (copy.Get() < 0 || ::flock(copy.Get(), LOCK_EX | LOCK_NB) != 0) return false;
  return RemoveFile(path).Ok();
}

void TCopyUnderWay::Drop() {
  if (native_ >= 0) ::close(static_cast<int>(native_));
  native_ = -1;
  if (!scratch_.empty()) system_calls::Delete(scratch_);
  scratch_.clear();
}

TResult StartCopy(const std::string& from, const std::string& to, TCopyUnderWay& copy) {
  TDescriptor in(system_calls::Open(from, O_RDONLY | O_CLOEXEC));
  if (in.Get() < 0) return Fail(errno);
  struct stat st;
  if (system_calls::StatOf(in.Get(), st) != 0) return Fail(errno);

  // The copy is made under a name of its own beside `to` and renamed over it when whole and
  // on disk; the rename replaces whatever `to` names, a link or a FIFO included, without
  // following or opening it.
  const size_t slash = to.rfind('/');
  std::string temporary = (slash == std::string::npos ? std::string() : to.substr(0, slash + 1)) +
                          kScratchPrefix + "XXXXXX";
  const int out = system_calls::MakeTemporary(temporary, O_CLOEXEC);
  if (out < 0) return Fail(errno);
  copy.scratch_ = temporary;
  copy.to_ = to;
  copy.native_ = out;
  copy.original_ = FileStateOf(st);
  const auto discard = [&copy](int error) {
    copy.Drop();
    return Fail(error);
  };
  // Held until it has its name, so that another run can tell it from one a stopped run left.
  if (::flock(out, LOCK_EX | LOCK_NB) != 0 && errno != ENOLCK && errno != EOPNOTSUPP) {
    return discard(errno);
  }
  // Where the file system keeps no mode, the copy has the one it gives. Either way the copy is
  // written and flushed through this descriptor, so a read-only original's copy is too.
  if (system_calls::SetMode(out, st.st_mode & 0777) != 0 && !SaysModeNotKept(errno)) {
    return discard(errno);
  }
  if (const TResult copied = CopyContents(in.Get(), from, out, temporary, st.st_size); !copied) {
    return discard(copied.Error());
  }
  // Only a start: the kernel writes the bytes out while the caller goes on, and FinishCopy's
  // flush waits for them. A failure here shows again there.
  ::sync_file_range(out, 0, 0, SYNC_FILE_RANGE_WRITE);
  return TResult::Success();
}

TResult FinishCopy(TCopyUnderWay& copy, TNaming naming) {
  const auto discard = [&copy](int error) {
    copy.Drop();
    return Fail(error);
  };
  // The copy's own name is one every file system holds, so only its last step meets the name
  // it is given. A file system that cannot hold that name refuses it with EINVAL (vfat, ntfs3),
  // or with ENOENT (exfat-fuse), which a rename within one folder otherwise gives only when the
  // copy itself or its folder has gone.
  const auto refused = [&copy, &discard](int error) {
    struct stat st;
    if (error != EINVAL && (error != ENOENT || system_calls::LinkStatAt(copy.scratch_, st) != 0)) {
      return discard(error);
    }
    copy.Drop();
    return TResult::NameNotHeld(error);
  };
  if (system_calls::FlushFile(static_cast<int>(copy.native_), copy.scratch_) != 0) {
    return discard(errno);
  }
  TDescriptor out(static_cast<int>(copy.native_));
  copy.native_ = -1;
  if (!out.Close()) return discard(errno);
  if (naming == TNaming::kOnlyIfFree) {
    if (system_calls::RenameIfFree(copy.scratch_, copy.to_) != 0) {
      if (errno != EINVAL) return discard(errno);
      // The file system cannot take a name only if free in one step: look, then take it.
      struct stat st;
      if (system_calls::LinkStatAt(copy.to_, st) == 0) return discard(EEXIST);
      if (errno != ENOENT) return refused(errno);
      if (system_calls::Rename(copy.scratch_, copy.to_) != 0) return refused(errno);
    }
  } else if (system_calls::Rename(copy.scratch_, copy.to_) != 0) {
    return refused(errno);
  }
  copy.scratch_.clear();
  return TResult::Success();
}

TResult FlushFolderOf(const std::string& path) {
  return SyncFolder(FolderOf(path));
}

TResult RemoveFile(const std::string& path) {
  if (system_calls::Delete(path) != 0) return Fail(errno);
  return TResult::Success();
}

TResult RenameFileReplacing(const std::string& from, const std::string& to) {
  if (system_calls::Rename(from, to) != 0) return Fail(errno);
  return TResult::Success();
}

std::string SystemErrorText(int error) {
  return std::strerror(error);
}

}  // namespace file_services
