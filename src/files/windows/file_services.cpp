#include "files/file_services.h"

#include <windows.h>

#include <memory>

#include "platform/windows/file_state_of.h"
#include "platform/windows/in_use_retry.h"
#include "platform/windows/system_calls.h"
#include "platform/windows/system_message.h"
#include "platform/windows/system_path.h"
#include "platform/windows/utf16.h"

// Every path reaches the system through SystemPath, so that a listed name opens as listed and
// no 260-character limit applies.
//
// What makes each step durable on stable storage:
//   - FlushFileBuffers on a file's handle writes its data and its metadata (size, entry);
//   - a rename is made with MOVEFILE_WRITE_THROUGH;
//   - after a file is created, renamed into a folder or removed from it, the folder itself is
//     flushed. A folder opens with FILE_FLAG_BACKUP_SEMANTICS, and the file systems take
//     FlushFileBuffers for a folder as for a file.
namespace file_services {
namespace {

TResult Fail(DWORD error) {
  return TResult::Failure(static_cast<int>(error));
}

// Closes a search handle of FindFirstFileW at the end of its scope.
class TFindHandle {
 public:
  explicit TFindHandle(HANDLE handle) : handle_(handle) {}
  ~TFindHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) FindClose(handle_);
  }
  TFindHandle(const TFindHandle&) = delete;
  TFindHandle& operator=(const TFindHandle&) = delete;

  HANDLE Get() const { return handle_; }

 private:
  HANDLE handle_;
};

// Owns one handle of CreateFileW and closes it at the end of its scope.
class THandle {
 public:
  explicit THandle(HANDLE handle) : handle_(handle) {}
  ~THandle() {
    if (Valid()) CloseHandle(handle_);
  }
  THandle(const THandle&) = delete;
  THandle& operator=(const THandle&) = delete;

  bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE Get() const { return handle_; }
  // Hands the handle over: it is no longer closed here.
  HANDLE Release() {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return handle;
  }
  // Closes now, so that the system's report of the close can be seen. False on failure.
  bool Close() {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return system_calls::Close(handle);
  }

 private:
  HANDLE handle_;
};

// Opens a file or folder that exists, waiting out another program's brief hold on it.
HANDLE Open(const std::wstring& path, DWORD access, DWORD share, DWORD flags) {
  HANDLE handle = INVALID_HANDLE_VALUE;
  RetryWhileInUse([&] {
    handle = system_calls::Open(path, access, share, flags);
    return handle != INVALID_HANDLE_VALUE;
  });
  return handle;
}

// A file, as a folder listing describes it: not a folder and not a symbolic link. Other
// reparse points stay files: a file kept by a cloud service (OneDrive) is one.
bool IsRegularFile(const WIN32_FIND_DATAW& entry) {
  if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return false;
  return !(entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
         entry.dwReserved0 != IO_REPARSE_TAG_SYMLINK;
}

// The folder part of a full system path, with its final `\`.
std::wstring FolderPrefixOf(const std::wstring& systemPath) {
  return systemPath.substr(0, systemPath.rfind(L'\\') + 1);
}

// The test hook is told of each change by the path as the caller gave it. A name of this
// layer's own is told as that name in the caller's folder. These two make such paths: the
// folder a path lies in, and a name beside it.
std::string FolderOf(const std::string& path) {
  const size_t separator = path.find_last_of("\\/");
  if (separator == std::string::npos) return ".";
  if (separator == 0 || path[separator - 1] == ':') return path.substr(0, separator + 1);
  return path.substr(0, separator);
}

std::string Beside(const std::string& path, const std::wstring& systemPath) {
  const size_t separator = path.find_last_of("\\/");
  return (separator == std::string::npos ? std::string() : path.substr(0, separator + 1)) +
         Utf8FromUtf16(systemPath.substr(systemPath.rfind(L'\\') + 1));
}

// The start of the names of this layer's own files.
constexpr wchar_t kScratchPrefix[] = L".korva-";

// A name of this program's own in the folder `prefix`, for a file on its way in (a copy) or
// out (a delete). It is short, so that any name the folder can hold can be copied to. It has
// an extension, so that it is never taken for a history file. Each call gives another name.
std::wstring ScratchName(const std::wstring& prefix) {
  static unsigned calls = 0;
  const unsigned mixed = GetCurrentProcessId() * 0x9E3779B1u + ++calls * 0x85EBCA6Bu +
                         static_cast<unsigned>(GetTickCount64());
  wchar_t digits[7];
  for (int i = 0; i < 6; ++i) digits[i] = L"0123456789abcdef"[(mixed >> (4 * i)) & 0xF];
  digits[6] = L'\0';
  return prefix + kScratchPrefix + digits;
}

// Flushes the folder's entries, so that a file created, renamed into it or removed from it
// stays so after a power cut.
TResult FlushFolder(const std::wstring& prefix, const std::string& folderAsGiven) {
  std::wstring folder = prefix;
  // "\\?\C:" is the volume; its root folder is "\\?\C:\".
  if (folder.size() > 1 && folder[folder.size() - 2] != L':') folder.pop_back();
  const THandle dir(Open(folder, GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         FILE_FLAG_BACKUP_SEMANTICS));
  if (!dir.Valid()) return Fail(GetLastError());
  if (!system_calls::FlushFolder(dir.Get(), folderAsGiven)) return Fail(GetLastError());
  return TResult::Success();
}

// Copies the `size` bytes of `in` to `out`. The size is known from the start and no other
// program can write `in` meanwhile, so a read that ends before it is a failure.
TResult CopyContents(HANDLE in, HANDLE out, const std::string& outPath, int64_t size) {
  constexpr DWORD kBufferSize = 256 * 1024;
  const std::unique_ptr<unsigned char[]> buffer(new unsigned char[kBufferSize]);
  for (int64_t done = 0; done < size;) {
    const DWORD want = static_cast<DWORD>(size - done < kBufferSize ? size - done : kBufferSize);
    DWORD got = 0;
    if (!system_calls::ReadAt(in, done, buffer.get(), want, got)) return Fail(GetLastError());
    if (got == 0) return Fail(ERROR_HANDLE_EOF);
    for (DWORD put = 0; put < got;) {
      DWORD n = 0;
      if (!system_calls::WriteAt(out, outPath, done + put, buffer.get() + put, got - put, n)) {
        return Fail(GetLastError());
      }
      put += n;
    }
    done += got;
  }
  return TResult::Success();
}

// The attributes a copy keeps of its original, as the system's own copy keeps them.
constexpr DWORD kCopiedAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                    FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                    FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Writes the copy of `in` into a new file of its own name in `prefix` and makes it durable.
// Returns that name in `scratch` (empty when no file was made), and the original's state in
// `original`. `held` gets the open handle of the copy, shared with nobody: it holds the copy
// against another run's clean-up until it is named.
TResult WriteCopy(HANDLE in, const std::wstring& prefix, const std::string& to,
                  std::wstring& scratch, TFileState& original, HANDLE& held) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!system_calls::InformationOf(in, info)) return Fail(GetLastError());
  original = FileStateOf(info);
  for (int attempt = 0;; ++attempt) {
    scratch = prefix.empty() ? std::wstring() : ScratchName(prefix);
    const std::string scratchAsGiven = Beside(to, scratch);
    HANDLE created = INVALID_HANDLE_VALUE;
    RetryWhileInUse([&] {
      created =
          system_calls::CreateNew(scratch, scratchAsGiven, GENERIC_WRITE, 0, FILE_ATTRIBUTE_NORMAL);
      return created != INVALID_HANDLE_VALUE;
    });
    THandle out(created);
    if (!out.Valid()) {
      const DWORD error = GetLastError();
      scratch.clear();
      if (error == ERROR_FILE_EXISTS && attempt < 100) continue;
      return Fail(error);
    }
    const int64_t size = (static_cast<int64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (const TResult copied = CopyContents(in, out.Get(), scratchAsGiven, size); !copied)
      return copied;
    // Set on the handle, before the flush, so that they are on disk with the bytes; a
    // read-only copy is still written through this handle.
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = info.dwFileAttributes & kCopiedAttributes;
    if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    // A file system that keeps no such attributes (ERROR_INVALID_FUNCTION, ERROR_NOT_SUPPORTED:
    // some shares and FUSE file systems) leaves the copy with the ones it gives.
    if (!system_calls::SetBasicInformation(out.Get(), basic)) {
      const DWORD error = GetLastError();
      if (error != ERROR_INVALID_FUNCTION && error != ERROR_NOT_SUPPORTED) return Fail(error);
    }
    if (!system_calls::FlushFile(out.Get(), scratchAsGiven)) return Fail(GetLastError());
    held = out.Release();
    return TResult::Success();
  }
}

// Deletes a file of this program's own making, read-only or not.
void Discard(const std::wstring& path, const std::string& pathAsGiven) {
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  system_calls::Delete(path, pathAsGiven);
}

}  // namespace

TFolderListing ListFolder(const std::string& folder) {
  TFolderListing listing;
  WIN32_FIND_DATAW entry;
  const TFindHandle search(system_calls::OpenListing(SystemPath(folder + "*"), entry));
  if (search.Get() == INVALID_HANDLE_VALUE) return listing;
  for (;;) {
    const std::wstring name = entry.cFileName;
    if (name != L"." && name != L"..") {
      (IsRegularFile(entry) ? listing.regularFiles : listing.otherEntries)
          .push_back(Utf8FromUtf16(entry.cFileName));
    }
    if (!system_calls::ReadListing(search.Get(), entry)) break;
  }
  if (const DWORD error = GetLastError(); error != ERROR_NO_MORE_FILES) {
    listing.readError = static_cast<int>(error);
  }
  return listing;
}

TKindResult KindOf(const std::string& path) {
  // The entry itself, as its folder lists it, so that a link counts as the listing counts it.
  WIN32_FIND_DATAW entry;
  if (system_calls::LookUp(SystemPath(path), entry)) {
    return {IsRegularFile(entry) ? TFileKind::kRegularFile : TFileKind::kSomethingElse, 0};
  }
  // Only these answers say that nothing is there; any other, "access denied" included, says
  // that the system cannot tell. A name too long for the file system cannot name anything.
  const DWORD error = GetLastError();
  if (SaysNothingThere(static_cast<int>(error))) return {TFileKind::kNothing, 0};
  return {TFileKind::kUnknown, error != 0 ? static_cast<int>(error) : -1};
}

bool SaysNothingThere(int error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
         error == ERROR_FILENAME_EXCED_RANGE;
}

bool SaysRunCannotGoOn(int error) {
  return error == ERROR_IO_DEVICE || error == ERROR_CRC || error == ERROR_NOT_READY ||
         error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL ||
         error == ERROR_TOO_MANY_OPEN_FILES || error == ERROR_NOT_ENOUGH_MEMORY ||
         error == ERROR_OUTOFMEMORY;
}

bool SaysNameTooLong(int error) {
  return error == ERROR_FILENAME_EXCED_RANGE;
}

TResult CheckListable(const std::string& folder) {
  WIN32_FIND_DATAW entry;
  const TFindHandle search(system_calls::OpenListing(SystemPath(folder + "*"), entry));
  // (A folder with no entry at all, as an empty drive's root is, lists nothing.)
  if (search.Get() == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_NOT_FOUND) {
    return Fail(GetLastError());
  }
  return TResult::Success();
}

TStateResult StateOf(const std::string& path) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!system_calls::InformationAt(SystemPath(path.empty() ? "." : path), info)) {
    const DWORD error = GetLastError();
    return {{}, false, error != 0 ? static_cast<int>(error) : -1};
  }
  return {FileStateOf(info), (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0, 0};
}

TResult CheckWritable(const std::string& path) {
  const DWORD attributes = system_calls::AttributesOf(SystemPath(path));
  if (attributes == INVALID_FILE_ATTRIBUTES) return Fail(GetLastError());
  if (attributes & FILE_ATTRIBUTE_READONLY) return Fail(ERROR_ACCESS_DENIED);
  return TResult::Success();
}

bool IsScratchName(const std::string& name) {
  const std::string prefix = Utf8FromUtf16(kScratchPrefix);
  return name.size() == prefix.size() + 6 && name.starts_with(prefix);
}

bool RemoveAbandonedCopy(const std::string& path) {
  // A run holds each copy it makes open, sharing nothing, until the copy has its name
  // (StartCopy): an open that shares nothing and succeeds means that no live run makes it.
  const std::wstring file = SystemPath(path);
  THandle copy(system_calls::Open(file, GENERIC_READ, 0, FILE_FLAG_OPEN_REPARSE_POINT));
  if (!copy.Valid()) return false;
  copy.Close();
  SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
  return system_calls::Delete(file, path);
}

// Moves `from` to `to`, replacing a file there where `flags` hold MOVEFILE_REPLACE_EXISTING;
// the program names them `fromAsGiven` and `toAsGiven`. Replacing a file that another program holds
// is refused as "access denied", not as a sharing violation: unless `to` is a folder or read-only,
// which no wait mends, that refusal is waited out too. On failure `refusal` is the system's own
// answer.
bool MoveReplacing(const std::string& fromAsGiven, const std::string& toAsGiven, DWORD flags,
                   DWORD& refusal) {
  const std::wstring from = SystemPath(fromAsGiven);
  const std::wstring to = SystemPath(toAsGiven);
  return RetryWhileInUse([&] {
    if (system_calls::Rename(from, to, flags, fromAsGiven, toAsGiven)) return true;
    refusal = GetLastError();
    const DWORD attributes = GetFileAttributesW(to.c_str());
    if (refusal == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
        !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY))) {
      SetLastError(ERROR_SHARING_VIOLATION);
    } else {
      SetLastError(refusal);
    }
    return false;
  });
}

void TCopyUnderWay::Drop() {
  if (native_ != -1) CloseHandle(reinterpret_cast<HANDLE>(native_));
  native_ = -1;
  if (!scratch_.empty()) Discard(SystemPath(scratch_), scratch_);
  scratch_.clear();
}

// Windows has no way to start a file's writing out and wait for it later: the copy is made
// durable here, and FinishCopy only gives it its name.
TResult StartCopy(const std::string& from, const std::string& to, TCopyUnderWay& copy) {
  // Others may read the original meanwhile, but not write it.
  const THandle in(
      Open(SystemPath(from), GENERIC_READ, FILE_SHARE_READ, FILE_FLAG_SEQUENTIAL_SCAN));
  if (!in.Valid()) return Fail(GetLastError());
  // The copy is made under a name of its own beside `to`, and moved over `to` once whole and
  // on disk: a reader of `to` finds the old file or the whole copy.
  std::wstring scratch;
  HANDLE held = INVALID_HANDLE_VALUE;
  const TResult written =
      WriteCopy(in.Get(), FolderPrefixOf(SystemPath(to)), to, scratch, copy.original_, held);
  if (!scratch.empty()) {
    copy.scratch_ = Beside(to, scratch);
    copy.to_ = to;
  }
  if (held != INVALID_HANDLE_VALUE) copy.native_ = reinterpret_cast<intptr_t>(held);
  if (!written) copy.Drop();
  return written;
}

TResult FinishCopy(TCopyUnderWay& copy, TNaming naming) {
  // Windows renames no file that is open.
  THandle held(reinterpret_cast<HANDLE>(copy.native_));
  copy.native_ = -1;
  if (held.Valid() && !held.Close()) {
    const DWORD error = GetLastError();
    copy.Drop();
    return Fail(error);
  }
  DWORD refusal = ERROR_IO_DEVICE;
  const DWORD replace = naming == TNaming::kReplacing ? MOVEFILE_REPLACE_EXISTING : 0;
  if (!MoveReplacing(copy.scratch_, copy.to_, MOVEFILE_WRITE_THROUGH | replace, refusal)) {
    copy.Drop();
    // (What a move that may not replace answers for a name that is taken.)
    if (refusal == ERROR_ALREADY_EXISTS) refusal = kNameTakenError;
    // The copy's own name is one every file system holds: only the move meets the name it is
    // given, which a file system that cannot hold it refuses so.
    if (refusal == ERROR_INVALID_NAME) return TResult::NameNotHeld(static_cast<int>(refusal));
    return Fail(refusal);
  }
  copy.scratch_.clear();
  return TResult::Success();
}

TResult FlushFolderOf(const std::string& path) {
  return FlushFolder(FolderPrefixOf(SystemPath(path)), FolderOf(path));
}

TResult RemoveFile(const std::string& path) {
  const std::wstring file = SystemPath(path);
  // Another program may hold the file open with delete sharing: a scanner, an indexer, a
  // cloud client. Its delete then takes effect only when that program lets go, and the name
  // stays until then, as if the run had not removed it. So the file is first renamed to a
  // name of its own, which frees its name at once, and deleted there.
  const DWORD attributes = system_calls::AttributesOf(file);
  if (attributes == INVALID_FILE_ATTRIBUTES) return Fail(GetLastError());
  // The delete would refuse it, and it would be left under the other name.
  if (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) {
    return Fail(ERROR_ACCESS_DENIED);
  }
  std::wstring away;
  std::string awayAsGiven;
  for (int attempt = 0;; ++attempt) {
    away = ScratchName(FolderPrefixOf(file));
    awayAsGiven = Beside(path, away);
    if (RetryWhileInUse([&] {
          return system_calls::Rename(file, away, MOVEFILE_WRITE_THROUGH, path, awayAsGiven);
        })) {
      break;
    }
    const DWORD error = GetLastError();
    if ((error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) || attempt == 100) {
      return Fail(error);
    }
  }
  if (!RetryWhileInUse([&] { return system_calls::Delete(away, awayAsGiven); })) {
    const DWORD error = GetLastError();
    // Not deleted: it goes back to its own name rather than stay under one nobody knows.
    system_calls::Rename(away, file, MOVEFILE_WRITE_THROUGH, awayAsGiven, path);
    return Fail(error);
  }
  return TResult::Success();
}

TResult RenameFileReplacing(const std::string& from, const std::string& to) {
  // A rename replaces a read-only file too, as on POSIX: a read-only backup left by an earlier
  // version would otherwise keep every later one from taking its name.
  const std::wstring destination = SystemPath(to);
  const DWORD attributes = GetFileAttributesW(destination.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
      !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    SetFileAttributesW(destination.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  }
  DWORD refusal = ERROR_IO_DEVICE;
  if (!MoveReplacing(from, to, MOVEFILE_REPLACE_EXISTING, refusal)) return Fail(refusal);
  return TResult::Success();
}

std::string SystemErrorText(int error) {
  return SystemMessage(static_cast<unsigned long>(error));
}

}  // namespace file_services
