/*
 * Wraps the Win32 file calls so that tests can make them fail and can follow what reaches the
 * disk. Apart from Close, each wrapper first asks Injected, which sets the last error, and on a
 * hit returns the failure value its system call would give. Calls that create, write, cut, flush,
 * rename or delete then pass a change to io_faults::Report, after the system call has succeeded.
 * No state is kept here between calls beyond the thread's last error, which callers read at once.
 */
#include "system_calls.h"

#include "platform/io_faults.h"

namespace system_calls {
namespace {

using io_faults::TChange;
using io_faults::TOperation;

// The switch's failure, answered with its error or as the system answers a failed device.
bool Injected(TOperation operation) {
  if (!io_faults::Fails(operation)) return false;
  const int error = io_faults::faults.error;
  // An error of 0 means the test chose none; leaving it would make the failure look like
  // ERROR_SUCCESS to a caller that reads GetLastError.
  SetLastError(error != 0 ? static_cast<DWORD>(error) : ERROR_IO_DEVICE);
  return true;
}

// An OVERLAPPED on a handle opened without FILE_FLAG_OVERLAPPED makes ReadFile and WriteFile
// synchronous calls at the given offset.
OVERLAPPED At(int64_t offset) {
  // The value initialization also leaves hEvent null. The offset is split into halves: 5 GiB
  // (0x140000000) gives Offset 0x40000000 and OffsetHigh 1.
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset));
  at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
  return at;
}

}  // namespace

HANDLE Open(const std::wstring& path, DWORD access, DWORD share, DWORD flags) {
  if (Injected(TOperation::kOpen)) return INVALID_HANDLE_VALUE;
  return CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING, flags, nullptr);
}

HANDLE CreateNew(const std::wstring& path, const std::string& reported, DWORD access, DWORD share,
                 DWORD flags) {
  if (Injected(TOperation::kOpen)) return INVALID_HANDLE_VALUE;
  const HANDLE file = CreateFileW(path.c_str(), access, share, nullptr, CREATE_NEW, flags, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    // Reported only for a valid handle: a name already taken fails with ERROR_FILE_EXISTS and
    // changes nothing.
    io_faults::Report({.change = TChange::kCreate, .path = reported});
  }
  return file;
}

bool InformationOf(HANDLE file, BY_HANDLE_FILE_INFORMATION& info) {
  if (Injected(TOperation::kRead)) return false;
  return GetFileInformationByHandle(file, &info);
}

bool InformationAt(const std::wstring& path, BY_HANDLE_FILE_INFORMATION& info) {
  if (Injected(TOperation::kRead)) return false;
  // FILE_FLAG_BACKUP_SEMANTICS opens a folder too.
  const HANDLE file =
      CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool told = GetFileInformationByHandle(file, &info);
  // Saved across CloseHandle, which may overwrite the last error that explains a failed query.
  const DWORD error = GetLastError();
  CloseHandle(file);
  SetLastError(error);
  return told;
}

bool LookUp(const std::wstring& path, WIN32_FIND_DATAW& entry) {
  if (Injected(TOperation::kRead)) return false;
  const HANDLE search = FindFirstFileW(path.c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return false;
  // A search handle is released by FindClose, not CloseHandle.
  FindClose(search);
  return true;
}

DWORD AttributesOf(const std::wstring& path) {
  if (Injected(TOperation::kRead)) return INVALID_FILE_ATTRIBUTES;
  return GetFileAttributesW(path.c_str());
}

HANDLE OpenListing(const std::wstring& pattern, WIN32_FIND_DATAW& entry) {
  if (Injected(TOperation::kOpen)) return INVALID_HANDLE_VALUE;
  // The first entry is already in `entry` on success, so a caller uses it before the first
  // ReadListing.
  return FindFirstFileW(pattern.c_str(), &entry);
}

bool ReadListing(HANDLE listing, WIN32_FIND_DATAW& entry) {
  if (Injected(TOperation::kRead)) return false;
  // The end of the listing is also false, with ERROR_NO_MORE_FILES; only the last error tells it
  // from a failure.
  return FindNextFileW(listing, &entry);
}

bool ReadAt(HANDLE file, int64_t offset, void* buffer, DWORD count, DWORD& got) {
  got = 0;
  if (Injected(TOperation::kRead)) return false;
  OVERLAPPED at = At(offset);
  // At or past the end of the file, a read with an OVERLAPPED returns false with ERROR_HANDLE_EOF
  // and `got` 0.
  return ReadFile(file, buffer, count, &got, &at);
}

bool WriteAt(HANDLE file, const std::string& reported, int64_t offset, const void* bytes,
             DWORD count, DWORD& written) {
  written = 0;
  if (Injected(TOperation::kWrite)) return false;
  OVERLAPPED at = At(offset);
  if (!WriteFile(file, bytes, count, &written, &at)) return false;
  // The report covers the bytes the system took, not `count`, and a write of none is no change.
  if (written > 0) {
    io_faults::Report({.change = TChange::kWrite,
                       .path = reported,
                       .offset = offset,
                       .bytes = {static_cast<const unsigned char*>(bytes), written}});
  }
  return true;
}

bool SetLength(HANDLE file, const std::string& reported, int64_t length) {
  if (Injected(TOperation::kTruncate)) return false;
  // SetEndOfFile cuts at the handle's file pointer.
  LARGE_INTEGER at;
  at.QuadPart = length;
  // This moves the handle's file pointer; ReadAt and WriteAt are unaffected, as they pass their
  // own offsets. A `length` beyond the end extends the file.
  if (!SetFilePointerEx(file, at, nullptr, FILE_BEGIN) || !SetEndOfFile(file)) return false;
  io_faults::Report({.change = TChange::kTruncate, .path = reported, .length = length});
  return true;
}

bool SetBasicInformation(HANDLE file, FILE_BASIC_INFO& basic) {
  if (Injected(TOperation::kAttributes)) return false;
  return SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic);
}

bool FlushFile(HANDLE file, const std::string& reported) {
  if (Injected(TOperation::kFlush) || !FlushFileBuffers(file)) return false;
  io_faults::Report({.change = TChange::kFileFlush, .path = reported});
  return true;
}

bool FlushFolder(HANDLE folder, const std::string& reported) {
  if (Injected(TOperation::kFlush)) return false;
  // ERROR_INVALID_FUNCTION falls through to the report, so such a folder counts as flushed.
  if (!FlushFileBuffers(folder) && GetLastError() != ERROR_INVALID_FUNCTION) return false;
  io_faults::Report({.change = TChange::kFolderFlush, .path = reported});
  return true;
}

bool Close(HANDLE handle) {
  // The order matters: asking the switch first would leave the handle open on an injected failure.
  return CloseHandle(handle) && !Injected(TOperation::kClose);
}

bool Rename(const std::wstring& from, const std::wstring& to, DWORD flags,
            const std::string& reportedFrom, const std::string& reportedTo) {
  // The short circuit keeps MoveFileExW from running after an injected failure, so both names stay
  // as they were.
  if (Injected(TOperation::kRename) || !MoveFileExW(from.c_str(), to.c_str(), flags)) {
    return false;
  }
  io_faults::Report({.change = TChange::kRename, .path = reportedFrom, .newPath = reportedTo});
  return true;
}

bool Delete(const std::wstring& path, const std::string& reported) {
  if (Injected(TOperation::kDelete) || !DeleteFileW(path.c_str())) return false;
  io_faults::Report({.change = TChange::kDelete, .path = reported});
  return true;
}

}  // namespace system_calls
