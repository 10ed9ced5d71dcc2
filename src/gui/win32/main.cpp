// Korva for Windows: the one window, with its design values at every start; closing it ends
// the program. It takes no command line.

#include <objbase.h>
#include <windows.h>

#include "TForm1.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
  // The folder picker is a shell object and needs COM on this thread.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  MSG message = {};
  {
    TForm1 Form1(instance);
    ShowWindow(Form1.Handle(), showCommand);
    UpdateWindow(Form1.Handle());
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      // Tab and the arrow keys move between the controls as in a dialog.
      if (Form1.Handle() != nullptr && IsDialogMessageW(Form1.Handle(), &message)) continue;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  CoUninitialize();
  return static_cast<int>(message.wParam);
}
