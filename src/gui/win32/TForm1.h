#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <string_view>

class TMemoLines;

// The main window on the Win32 API, built from the design table: the target and source folder
// fields with their browse buttons, the two options, Start, and the log box whose lines a run
// works on. It owns its window and controls (destroyed with it, or with the object), their
// font, and the log lines behind Memo1, which keep a run's outcome until the next run.
class TForm1 {
 public:
  // Creates the window, hidden; the window class is registered on first use.
  explicit TForm1(HINSTANCE instance);
  ~TForm1();
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  HWND Handle() const { return Form1; }

  // The system's folder picker over the window: the folder's path, or "" when cancelled.
  std::string BrowseForFolder();

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  HWND MakeControl(std::string_view name);
  void FitToCaption(HWND control, std::string_view name);
  void ShowError(const std::string& text, UINT icon);

  void SpeedButton1Click();
  void SpeedButton2Click();
  void SpeedButton3Click();

  HWND Form1 = nullptr;
  HFONT font_ = nullptr;
  HWND D1 = nullptr;  // target folder
  HWND D2 = nullptr;  // source folder
  HWND Label1 = nullptr;
  HWND Label2 = nullptr;
  HWND SpeedButton1 = nullptr;
  HWND SpeedButton2 = nullptr;
  HWND Memo1 = nullptr;
  HWND SpeedButton3 = nullptr;
  HWND bakCheckBox = nullptr;
  HWND copyCheckBox = nullptr;

  std::unique_ptr<TMemoLines> memo1Lines_;
  HWND focusBeforeDeactivation_ = nullptr;
};
