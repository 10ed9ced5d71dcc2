// Korva for Windows: the one window, with its design values at every start; closing it ends
// the program. It takes no command line.

#include <objbase.h>
#include <windows.h>

#include <exception>

#include "TForm1.h"
#include "platform/windows/utf16.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
  // The folder picker is a shell object and needs COM on this thread.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  MSG message = {};
  try {
    TForm1 Form1(instance);
    ShowWindow(Form1.Handle(), showCommand);
    UpdateWindow(Form1.Handle());
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      // Tab and the arrow keys move between the controls as in a dialog.
      if (Form1.Handle() != nullptr && IsDialogMessageW(Form1.Handle(), &message)) continue;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  } catch (const std::exception& error) {
    // Only the window's making can fail here: its handlers report their own errors.
    MessageBoxW(nullptr, Utf16FromUtf8(error.what()).c_str(), L"Korva", MB_OK | MB_ICONERROR);
    message.wParam = 1;
  }
  CoUninitialize();
  return static_cast<int>(message.wParam);
}
