#include "stream/file_handle.h"

#include <windows.h>

#include <algorithm>

#include "platform/windows/file_state_of.h"
#include "platform/windows/in_use_retry.h"
#include "platform/windows/system_calls.h"
#include "platform/windows/system_message.h"
#include "platform/windows/system_path.h"
#include "stream/stream_errors.h"

namespace {

std::string LastErrorText() {
  return SystemMessage(GetLastError());
}

HANDLE Native(intptr_t native) {
  return reinterpret_cast<HANDLE>(native);
}

// ReadFile and WriteFile take 32-bit counts; a size_t is no wider on 32-bit Windows, but stay
// correct on a 64-bit build too.
DWORD ClampCount(size_t count) {
  return static_cast<DWORD>(std::min<size_t>(count, 1u << 30));
}

}  // namespace

static_assert(sizeof(intptr_t) >= sizeof(HANDLE));

TFileHandle::TFileHandle(const std::string& path, TAccess access) : path_(path), native_(kClosed) {
  // Share mode 0: while this handle is open, every other open of the file fails, this
  // process's own included, with ERROR_SHARING_VIOLATION. The same answer comes while another
  // program holds the file: that is waited out for a moment.
  const std::wstring systemPath = SystemPath(path);
  HANDLE handle = INVALID_HANDLE_VALUE;
  RetryWhileInUse([&] {
    handle = system_calls::Open(systemPath, access == TAccess::kRead ? GENERIC_READ : GENERIC_WRITE,
                                0, FILE_ATTRIBUTE_NORMAL);
    return handle != INVALID_HANDLE_VALUE;
  });
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_SHARING_VIOLATION) {
      throw EFileInUse(path);
    }
    throw EFOpenError("Cannot open file " + Quoted(path) + ". " + SystemMessage(error),
                      static_cast<int>(error));
  }
  native_ = reinterpret_cast<intptr_t>(handle);
  try {
    stateAtOpen_ = CurrentState();
  } catch (...) {
    CloseHandle(handle);
    native_ = kClosed;
    throw;
  }
}

TFileHandle::~TFileHandle() {
  if (native_ != kClosed) CloseHandle(Native(native_));
}

size_t TFileHandle::ReadAt(int64_t offset, void* buffer, size_t count) {
  auto* out = static_cast<unsigned char*>(buffer);
  size_t done = 0;
  while (done < count) {
    DWORD n = 0;
    if (!system_calls::ReadAt(Native(native_), offset + static_cast<int64_t>(done), out + done,
                              ClampCount(count - done), n)) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      throw EReadError("Read error in " + Quoted(path_) + ": " + LastErrorText());
    }
    if (n == 0) break;
    done += n;
  }
  return done;
}

void TFileHandle::WriteAt(int64_t offset, const void* buffer, size_t count) {
  const auto* in = static_cast<const unsigned char*>(buffer);
  size_t done = 0;
  while (done < count) {
    DWORD n = 0;
    if (!system_calls::WriteAt(Native(native_), path_, offset + static_cast<int64_t>(done),
                               in + done, ClampCount(count - done), n)) {
      throw EWriteError("Write error in " + Quoted(path_) + ": " + LastErrorText());
    }
    if (n == 0) throw EWriteError("Write error in " + Quoted(path_) + ": nothing was written");
    done += n;
  }
}

void TFileHandle::Truncate(int64_t size) {
  if (!system_calls::SetLength(Native(native_), path_, size)) {
    throw EWriteError("Cannot cut " + Quoted(path_) + " to its new length: " + LastErrorText());
  }
}

TFileState TFileHandle::CurrentState() const {
  BY_HANDLE_FILE_INFORMATION info;
  if (!system_calls::InformationOf(Native(native_), info)) {
    throw EReadError("Cannot read the size of " + Quoted(path_) + ": " + LastErrorText());
  }
  return FileStateOf(info);
}

// Windows has no way to start a file's writing out and wait for it later: Sync does it all.
void TFileHandle::StartWriteOut() {}

void TFileHandle::Sync() {
  if (!system_calls::FlushFile(Native(native_), path_)) {
    throw EWriteError("Cannot flush " + Quoted(path_) + " to disk: " + LastErrorText());
  }
}

bool TFileHandle::HoldAgainstOtherOpens() {
  // Opened with share mode 0, the handle keeps every other open out already.
  holding_ = true;
  return true;
}

void TFileHandle::LetOtherOpensIn() {
  holding_ = false;
}

void TFileHandle::Close() {
  const HANDLE handle = Native(native_);
  native_ = kClosed;
  // The handle is released even when CloseHandle reports an error, so it is never retried.
  if (!system_calls::Close(handle)) {
    throw EWriteError("Error closing " + Quoted(path_) + ": " + LastErrorText());
  }
}
