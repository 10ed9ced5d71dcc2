#include "stream/file_handle.h"

#include <windows.h>

#include <algorithm>

#include "platform/io_faults.h"
#include "platform/windows/file_state_of.h"
#include "platform/windows/in_use_retry.h"
#include "platform/windows/system_message.h"
#include "platform/windows/system_path.h"
#include "stream/stream_errors.h"

namespace {

// The test switch's failure, answered as the system answers a failed device.
bool Injected(io_faults::TOperation operation) {
  if (!io_faults::Inject(operation)) return false;
  SetLastError(ERROR_IO_DEVICE);
  return true;
}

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

// An OVERLAPPED on a handle opened without FILE_FLAG_OVERLAPPED makes ReadFile and WriteFile
// synchronous calls at the given offset.
OVERLAPPED At(int64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset));
  at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
  return at;
}

}  // namespace

static_assert(sizeof(intptr_t) >= sizeof(HANDLE));

TFileHandle::TFileHandle(const std::string& path, TAccess access) : path_(path), native_(kClosed) {
  // Share mode 0: while this handle is open, every other open of the file fails, this
  // process's own included, with ERROR_SHARING_VIOLATION. The same answer comes while another
  // program holds the file: that is waited out for a moment.
  const std::wstring systemPath = SystemPath(path);
  HANDLE handle = INVALID_HANDLE_VALUE;
  if (!Injected(io_faults::TOperation::kOpen)) {
    RetryWhileInUse([&] {
      handle =
          CreateFileW(systemPath.c_str(), access == TAccess::kRead ? GENERIC_READ : GENERIC_WRITE,
                      0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      return handle != INVALID_HANDLE_VALUE;
    });
  }
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_SHARING_VIOLATION) {
      throw EFileInUse(path);
    }
    throw EFOpenError("Cannot open file " + Quoted(path) + ". " + SystemMessage(error));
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
    OVERLAPPED at = At(offset + static_cast<int64_t>(done));
    DWORD n = 0;
    if (Injected(io_faults::TOperation::kRead) ||
        !ReadFile(Native(native_), out + done, ClampCount(count - done), &n, &at)) {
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
    OVERLAPPED at = At(offset + static_cast<int64_t>(done));
    DWORD n = 0;
    if (Injected(io_faults::TOperation::kWrite) ||
        !WriteFile(Native(native_), in + done, ClampCount(count - done), &n, &at)) {
      throw EWriteError("Write error in " + Quoted(path_) + ": " + LastErrorText());
    }
    if (n == 0) throw EWriteError("Write error in " + Quoted(path_) + ": nothing was written");
    io_faults::Wrote(path_, offset + static_cast<int64_t>(done), in + done, n);
    done += n;
  }
}

void TFileHandle::Truncate(int64_t size) {
  // SetEndOfFile cuts at the handle's file pointer.
  LARGE_INTEGER at;
  at.QuadPart = size;
  if (Injected(io_faults::TOperation::kTruncate) ||
      !SetFilePointerEx(Native(native_), at, nullptr, FILE_BEGIN) ||
      !SetEndOfFile(Native(native_))) {
    throw EWriteError("Cannot cut " + Quoted(path_) + " to its new length: " + LastErrorText());
  }
  io_faults::Truncated(path_, size);
}

TFileState TFileHandle::CurrentState() const {
  BY_HANDLE_FILE_INFORMATION info;
  if (Injected(io_faults::TOperation::kRead) ||
      !GetFileInformationByHandle(Native(native_), &info)) {
    throw EReadError("Cannot read the size of " + Quoted(path_) + ": " + LastErrorText());
  }
  return FileStateOf(info);
}

// Windows has no way to start a file's writing out and wait for it later: Sync does it all.
void TFileHandle::StartWriteOut() {}

void TFileHandle::Sync() {
  if (Injected(io_faults::TOperation::kFlush) || !FlushFileBuffers(Native(native_))) {
    throw EWriteError("Cannot flush " + Quoted(path_) + " to disk: " + LastErrorText());
  }
  io_faults::Changed(io_faults::TChange::kFileFlush, path_);
}

void TFileHandle::Close() {
  const HANDLE handle = Native(native_);
  native_ = kClosed;
  // The handle is released even when CloseHandle reports an error, so it is never retried.
  // (A failure the test switch injects comes after the release, as a real one does.)
  if (!CloseHandle(handle) || Injected(io_faults::TOperation::kClose)) {
    throw EWriteError("Error closing " + Quoted(path_) + ": " + LastErrorText());
  }
}
