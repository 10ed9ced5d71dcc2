#pragma once

#include <windows.h>

// Other programs open files for a moment on their own: a virus scanner or an indexer looks at
// a file just written, a cloud client at one just renamed. While they hold it, an open that
// shares nothing, a rename or a delete fails with a sharing or lock violation. Such an answer
// is retried, pausing a little longer each time, until kInUseRetryMilliseconds have passed;
// then it stands. `attempt` is a call that returns true on success and leaves the system's
// last error set on failure; the last error is kept for the caller.
inline constexpr ULONGLONG kInUseRetryMilliseconds = 3000;

template <class TAttempt>
bool RetryWhileInUse(TAttempt attempt) {
  const ULONGLONG start = GetTickCount64();
  DWORD pause = 10;
  for (;;) {
    if (attempt()) return true;
    const DWORD error = GetLastError();
    if ((error != ERROR_SHARING_VIOLATION && error != ERROR_LOCK_VIOLATION) ||
        GetTickCount64() - start >= kInUseRetryMilliseconds) {
      SetLastError(error);
      return false;
    }
    Sleep(pause);
    pause = pause < 200 ? pause * 2 : 200;
  }
}
