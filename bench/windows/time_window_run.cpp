// korva-time-window TARGET SOURCE: starts korva.exe (beside this program), runs it over the
// two folders with backups off, as korva-sync --no-backups would, and prints how many seconds
// the run took in the window, from the press of Start until the window takes input again.
// bench/windows-window.sh compares it with korva-sync.exe on the same folders.

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "gui/windows/form1_control_ids.h"
#include "support/top_level_window.h"

using testing_windows::FindTopLevel;

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fputs("usage: korva-time-window TARGET SOURCE\n", stderr);
    return 2;
  }
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring command =
      L"\"" + (std::filesystem::path(self).parent_path() / L"korva.exe").wstring() + L"\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    std::fputs("cannot start korva.exe\n", stderr);
    return 1;
  }
  WaitForInputIdle(process.hProcess, 20000);
  HWND form = nullptr;
  while ((form = FindTopLevel(process.dwProcessId, L"TForm1")) == nullptr) Sleep(50);
  const auto control = [form](const char* name) { return GetDlgItem(form, Form1ControlId(name)); };
  SendMessageW(control("D1"), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(argv[1]));
  SendMessageW(control("D2"), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(argv[2]));
  SendMessageW(control("bakCheckBox"), BM_SETCHECK, BST_UNCHECKED, 0);

  const HWND start = control("SpeedButton3");
  const auto begin = std::chrono::steady_clock::now();
  SendMessageW(start, BM_CLICK, 0, 0);
  // Under Wine each look at another process's window, and each wake from Sleep, is a request
  // to the one server process that also serves the opens and closes of the run being timed.
  // Looking every 5 ms made 5 000 tiny files' run 2-4% slower than looking every 25 ms, which
  // adds at most 25 ms to a run of seconds.
  while (!IsWindowEnabled(start)) Sleep(25);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - begin;
  std::printf("%.2f\n", took.count());

  PostMessageW(form, WM_CLOSE, 0, 0);
  WaitForSingleObject(process.hProcess, 20000);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return 0;
}
