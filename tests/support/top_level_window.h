#pragma once

// Finding a window of another process from outside, as the window tests and the window's
// benchmark drive korva.exe. Windows only.

#include <windows.h>

#include <string>

namespace testing_windows {

struct TWindowSearch {
  DWORD process;
  const std::wstring& type;
  HWND owner;
  HWND found;
};

inline BOOL CALLBACK MatchWindow(HWND window, LPARAM context) {
  auto& search = *reinterpret_cast<TWindowSearch*>(context);
  DWORD owningProcess = 0;
  GetWindowThreadProcessId(window, &owningProcess);
  wchar_t type[64] = {};
  GetClassNameW(window, type, 64);
  if (owningProcess != search.process || search.type != type || !IsWindowVisible(window)) {
    return TRUE;
  }
  if (search.owner != nullptr && GetWindow(window, GW_OWNER) != search.owner) return TRUE;
  search.found = window;
  return FALSE;
}

// A visible top-level window of the process with the class, owned by `owner` if given.
inline HWND FindTopLevel(DWORD process, const std::wstring& type, HWND owner = nullptr) {
  TWindowSearch search = {process, type, owner, nullptr};
  EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

}  // namespace testing_windows
