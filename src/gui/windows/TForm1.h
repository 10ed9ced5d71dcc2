#pragma once

#include <windows.h>
// clang-format off
#include <shobjidl.h>
#include <wrl/client.h>
// clang-format on

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ui/TBackgroundRun.h"
#include "ui/form1_layout.h"
#include "ui/form1_rules.h"

class TMemoLines;

// The main window on the Win32 API, built from the design table: the target and source folder
// fields with their browse buttons, the three options, Start, and the log box whose lines a run
// works on. It owns its window and controls (destroyed with it, or with the object), their
// font and pictures, and the log lines behind Memo1, which keep a run's outcome until the next
// run.
//
// Start's run goes on in a worker thread while the window goes on answering the system. Until
// the run ends:
//   - the fields, the option boxes and the buttons take no input (a second Start does nothing);
//   - the log box shows the run's lines as they change, the title and the taskbar button its
//     progress;
//   - closing the window stops the run after the file at hand, and waits for its end.
// Enter anywhere in the window presses Start. The layout is the design's at 96 dots per inch,
// scaled with its font to the dots per inch of the screen the window is on. The window is
// never smaller than that; made larger, the log box grows.
class TForm1 {
 public:
  // Creates the window, hidden; the window class is registered on first use.
  explicit TForm1(HINSTANCE instance);
  ~TForm1();
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  HWND Handle() const { return Form1; }

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  HWND Control(const TControlLayout& layout) const;
  HWND MakeControl(const TControlLayout& layout);
  // Gives the browse buttons their picture and every button with a hint its tip.
  void AddPicturesAndTips();
  // Makes the font and fits each control to its caption, for a screen of `dpi`; then places
  // the controls.
  void LayOut(int dpi);
  // Puts every control where the design, scaled, and the window's size have it.
  void PlaceControls();
  TSize CaptionNeeds(HWND control, const TControlLayout& layout, HFONT font) const;
  void ShowError(const std::string& text, UINT icon);
  // The system's folder picker over the window, opened at `startFolder` where it names a
  // folder: the folder's path, or nothing when the user cancelled or chose what has no
  // file-system path. Throws std::runtime_error when the picker cannot be shown.
  std::optional<std::string> BrowseForFolder(const std::string& startFolder);
  // Sets `field` to the folder the user picks; leaves it as it was when the picker is
  // cancelled (it may hold a path the user typed or pasted) or what was picked has no path.
  void Browse(HWND field);
  void ShowRunProgress();
  // The taskbar button's bar, in `state`, at the run's progress; where there is a taskbar.
  void ShowTaskbarProgress(TBPFLAG state);
  void SetInputEnabled(bool enabled);

  void SpeedButton1Click();
  void SpeedButton2Click();
  void SpeedButton3Click();

  HWND Form1 = nullptr;
  int dpi_ = kDesignDpi;
  HFONT font_ = nullptr;
  HICON folderPicture_ = nullptr;
  HWND tips_ = nullptr;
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
  HWND bothWaysCheckBox = nullptr;

  // Each control's bounds in the design's client area, scaled and fitted to its caption.
  std::array<TBounds, kForm1Controls.size()> placed_ = {};
  bool laidOut_ = false;
  std::unique_ptr<TMemoLines> memo1Lines_;
  TBackgroundRun run_;
  Microsoft::WRL::ComPtr<ITaskbarList3> taskbar_;
  bool closeAfterRun_ = false;
  HWND focusBeforeDeactivation_ = nullptr;
  HWND focusBeforeRun_ = nullptr;
};
