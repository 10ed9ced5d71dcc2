#include "files/lock_file.h"

#include <windows.h>

#include "platform/windows/system_calls.h"
#include "platform/windows/system_path.h"
#include "platform/windows/utf16.h"

namespace file_services {

TResult CreateExclusive(const std::string& path, const std::string& text) {
  const std::wstring file = SystemPath(path);
  // Others may read it, to learn whose run holds the folder, while it is written.
  const HANDLE created =
      system_calls::CreateNew(file, path, GENERIC_WRITE, FILE_SHARE_READ, FILE_ATTRIBUTE_NORMAL);
  if (created == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return TResult::Failure(static_cast<int>(error == ERROR_FILE_EXISTS ? kNameTakenError : error));
  }
  DWORD error = 0;
  for (DWORD done = 0; error == 0 && done < text.size();) {
    DWORD put = 0;
    if (!system_calls::WriteAt(created, path, done, text.data() + done,
                               static_cast<DWORD>(text.size()) - done, put)) {
      error = GetLastError();
    } else if (put == 0) {
      error = ERROR_WRITE_FAULT;
    }
    done += put;
  }
  // Flushed, so that a lock a power cut leaves always says whose it was.
  if (error == 0 && !system_calls::FlushFile(created, path)) error = GetLastError();
  if (!system_calls::Close(created) && error == 0) error = GetLastError();
  if (error == 0) return TResult::Success();
  system_calls::Delete(file, path);
  return TResult::Failure(static_cast<int>(error));
}

TTextResult ReadSmallFile(const std::string& path, size_t limit) {
  const HANDLE file = system_calls::Open(SystemPath(path), GENERIC_READ,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
  if (file == INVALID_HANDLE_VALUE) return {{}, static_cast<int>(GetLastError())};
  std::string text(limit, '\0');
  DWORD got = 0;
  DWORD error = 0;
  while (got < limit) {
    DWORD n = 0;
    if (!system_calls::ReadAt(file, got, text.data() + got, static_cast<DWORD>(limit) - got, n)) {
      error = GetLastError();
    }
    if (error != 0 || n == 0) break;
    got += n;
  }
  CloseHandle(file);
  text.resize(got);
  if (error != 0 && error != ERROR_HANDLE_EOF) return {{}, static_cast<int>(error)};
  return {text, 0};
}

std::string ComputerName() {
  wchar_t name[256];
  DWORD size = sizeof name / sizeof name[0];
  if (!GetComputerNameExW(ComputerNameDnsHostname, name, &size)) return "";
  return Utf8FromUtf16(std::wstring(name, size));
}

long ProcessId() {
  return static_cast<long>(GetCurrentProcessId());
}

TProcessState StateOfProcess(long id) {
  if (id <= 0) return TProcessState::kUnknown;
  const HANDLE process =
      OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(id));
  if (process == nullptr) {
    // No process has that id; one that another user runs refuses the open.
    const DWORD error = GetLastError();
    if (error == ERROR_INVALID_PARAMETER) return TProcessState::kGone;
    return error == ERROR_ACCESS_DENIED ? TProcessState::kRunning : TProcessState::kUnknown;
  }
  // A process that has ended stays while anyone holds a handle of it.
  DWORD code = 0;
  const bool told = GetExitCodeProcess(process, &code);
  CloseHandle(process);
  if (!told) return TProcessState::kUnknown;
  return code == STILL_ACTIVE ? TProcessState::kRunning : TProcessState::kGone;
}

}  // namespace file_services
