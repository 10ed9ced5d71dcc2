#include "file_services.h"

#include <windows.h>

#include "system_message.h"
#include "utf16.h"

namespace file_services {
namespace {

TResult Fail(DWORD error) {
  return TResult::Failure(static_cast<int>(error));
}

// Closes a search handle of FindFirstFileW at the end of its scope.
class FindHandle {
 public:
  explicit FindHandle(HANDLE handle) : handle_(handle) {}
  ~FindHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) FindClose(handle_);
  }
  FindHandle(const FindHandle&) = delete;
  FindHandle& operator=(const FindHandle&) = delete;

  HANDLE Get() const { return handle_; }

 private:
  HANDLE handle_;
};

// A file, as a folder listing describes it: not a folder and not a symbolic link. Other
// reparse points stay files: a file kept by a cloud service (OneDrive) is one.
bool IsRegularFile(const WIN32_FIND_DATAW& entry) {
  if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return false;
  return !(entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
         entry.dwReserved0 != IO_REPARSE_TAG_SYMLINK;
}

// Makes what was written to the file durable on stable storage.
TResult FlushFile(const std::wstring& path) {
  const HANDLE file =
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    // A copy of a read-only file is read-only and cannot be opened for writing: the system
    // writes it out in its own time.
    const DWORD error = GetLastError();
    return error == ERROR_ACCESS_DENIED ? TResult::Success() : Fail(error);
  }
  const bool flushed = FlushFileBuffers(file);
  const DWORD error = GetLastError();
  CloseHandle(file);
  return flushed ? TResult::Success() : Fail(error);
}

}  // namespace

std::vector<std::string> ListRegularFiles(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW entry;
  const FindHandle search(FindFirstFileW(Utf16FromUtf8(folder + "*").c_str(), &entry));
  if (search.Get() == INVALID_HANDLE_VALUE) return names;
  do {
    if (IsRegularFile(entry)) names.push_back(Utf8FromUtf16(entry.cFileName));
  } while (FindNextFileW(search.Get(), &entry));
  return names;
}

bool RegularFileExists(const std::string& path) {
  // The entry itself, as its folder lists it, so that a link counts as the listing counts it.
  WIN32_FIND_DATAW entry;
  const FindHandle search(FindFirstFileW(Utf16FromUtf8(path).c_str(), &entry));
  return search.Get() != INVALID_HANDLE_VALUE && IsRegularFile(entry);
}

bool NothingExistsAt(const std::string& path) {
  if (GetFileAttributesW(Utf16FromUtf8(path).c_str()) != INVALID_FILE_ATTRIBUTES) return false;
  const DWORD error = GetLastError();
  // A name too long for the file system cannot name anything.
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
         error == ERROR_FILENAME_EXCED_RANGE;
}

TResult CopyFileReplacing(const std::string& from, const std::string& to) {
  const std::wstring source = Utf16FromUtf8(from);
  const std::wstring destination = Utf16FromUtf8(to);
  // The copy is made under a name of its own beside `to`, one no file has yet, and moved over
  // `to` once whole and on disk. The name has an extension, so it is never taken for a
  // history file.
  std::wstring temporary;
  for (unsigned attempt = 0;; ++attempt) {
    temporary = destination + L"." + std::to_wstring(GetCurrentProcessId()) + L"-" +
                std::to_wstring(attempt) + L".tmp";
    if (CopyFileW(source.c_str(), temporary.c_str(), TRUE)) break;
    if (GetLastError() != ERROR_FILE_EXISTS || attempt == 100) return Fail(GetLastError());
  }
  if (const TResult flushed = FlushFile(temporary); !flushed) {
    DeleteFileW(temporary.c_str());
    return flushed;
  }
  if (!MoveFileExW(temporary.c_str(), destination.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = GetLastError();
    DeleteFileW(temporary.c_str());
    return Fail(error);
  }
  return TResult::Success();
}

TResult RemoveFile(const std::string& path) {
  return DeleteFileW(Utf16FromUtf8(path).c_str()) ? TResult::Success() : Fail(GetLastError());
}

TResult RenameFileReplacing(const std::string& from, const std::string& to) {
  return MoveFileExW(Utf16FromUtf8(from).c_str(), Utf16FromUtf8(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING)
             ? TResult::Success()
             : Fail(GetLastError());
}

std::string SystemErrorText(int error) {
  return SystemMessage(static_cast<unsigned long>(error));
}

}  // namespace file_services
