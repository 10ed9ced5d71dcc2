#include "TForm1.h"

// clang-format off
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <wrl/client.h>
// clang-format on

#include <algorithm>
#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "TMemoLines.h"
#include "TSpeedButton.h"
#include "form1_control_ids.h"
#include "platform/windows/system_message.h"
#include "platform/windows/utf16.h"
#include "ui/TBackgroundRun.h"
#include "ui/form1_layout.h"
#include "ui/form1_rules.h"

namespace {

constexpr wchar_t kFormClass[] = L"TForm1";
// The title of the program's message boxes.
constexpr wchar_t kProgramName[] = L"Korva";
// The timer that shows a run's progress while it goes on.
constexpr UINT_PTR kRunProgressTimer = 1;
// The longest wait between two shows of the run's progress, however long a show takes: the log
// box and the title still move more than once a second.
constexpr DWORD kLongestWaitBetweenShowsMs = 800;

std::wstring Wide(std::string_view utf8) {
  return Utf16FromUtf8(std::string(utf8));
}

std::string WindowText(HWND window) {
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(
      static_cast<size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return Utf8FromUtf16(text);
}

bool IsChecked(HWND box) {
  return SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// A multi-line EDIT keeps the Tab key for itself; the log box passes the focus on instead, as
// every other control does. The dialog manager asks WM_GETDLGCODE before it moves the focus.
// (Enter it passes on by itself: without ES_WANTRETURN it presses the default button.)
LRESULT CALLBACK PassTabOn(HWND memo, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                           DWORD_PTR) {
  LRESULT code = DefSubclassProc(memo, message, wParam, lParam);
  if (message == WM_GETDLGCODE) {
    const auto* key = reinterpret_cast<const MSG*>(lParam);
    if (key != nullptr && key->message == WM_KEYDOWN && key->wParam == VK_TAB) {
      code &= ~(DLGC_WANTTAB | DLGC_WANTALLKEYS);
    }
  }
  return code;
}

// The Documents folder of the user who runs the program, or "" where the system has none.
std::string DocumentsFolder() {
  PWSTR path = nullptr;
  std::string folder;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Documents, KF_FLAG_DEFAULT, nullptr, &path))) {
    folder = Utf8FromUtf16(path);
  }
  CoTaskMemFree(path);
  return folder;
}

// The folder an empty folder text stands for, as the run takes it.
std::string CurrentFolder() {
  const DWORD length = GetCurrentDirectoryW(0, nullptr);
  std::wstring folder(length, L'\0');
  folder.resize(GetCurrentDirectoryW(length, folder.data()));
  return Utf8FromUtf16(folder);
}

// The message the shell sends once the window's taskbar button exists; 0 should there be none.
UINT TaskbarButtonCreated() {
  static const UINT message = RegisterWindowMessageW(L"TaskbarButtonCreated");
  return message;
}

bool IsFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(Utf16FromUtf8(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The shell's own small folder, as its windows show one; nullptr should it have none. A system
// that gives no stock icon (Wine) has the picture among the shell's resources, where Windows
// has it too.
HICON ShellFolderPicture() {
  SHSTOCKICONINFO folder = {};
  folder.cbSize = sizeof folder;
  if (SUCCEEDED(SHGetStockIconInfo(SIID_FOLDER, SHGSI_ICON | SHGSI_SMALLICON, &folder)) &&
      folder.hIcon != nullptr) {
    return folder.hIcon;
  }
  constexpr int kShellFolderIcon = 4;
  const HMODULE shell = GetModuleHandleW(L"shell32.dll");
  return static_cast<HICON>(LoadImageW(shell, MAKEINTRESOURCEW(kShellFolderIcon), IMAGE_ICON,
                                       GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON),
                                       0));
}

std::runtime_error PickerError(HRESULT result) {
  return std::runtime_error("Cannot show the folder picker: " +
                            SystemMessage(static_cast<unsigned long>(result)));
}

std::runtime_error CreationError(std::string_view what) {
  return std::runtime_error("Cannot create " + std::string(what) + ": " +
                            SystemMessage(GetLastError()));
}

// A function of user32 that older systems lack, or nullptr there.
template <typename TFunction>
TFunction User32Function(const char* name) {
  return reinterpret_cast<TFunction>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

// The dots per inch of the screen `window` is on, as the system scales for it: per monitor
// where the system says so (Windows 10 and later), else the system's own.
int DpiOf(HWND window) {
  static const auto getDpiForWindow = User32Function<UINT(WINAPI*)(HWND)>("GetDpiForWindow");
  if (getDpiForWindow != nullptr && window != nullptr) {
    if (const UINT dpi = getDpiForWindow(window); dpi != 0) return static_cast<int>(dpi);
  }
  const HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : kDesignDpi;
}

int SystemMetric(int index, int dpi) {
  static const auto forDpi = User32Function<int(WINAPI*)(int, UINT)>("GetSystemMetricsForDpi");
  return forDpi != nullptr ? forDpi(index, static_cast<UINT>(dpi)) : GetSystemMetrics(index);
}

}  // namespace

// The window's handle changes only as it is made and destroyed, never while a run goes on.
TForm1::TForm1(HINSTANCE instance)
    : run_([this] { PostMessageW(Form1, WM_TIMER, kRunProgressTimer, 0); }) {
  static const bool registered = [instance] {
    WNDCLASSEXW type = {};
    type.cbSize = sizeof type;
    type.lpfnWndProc = WindowProc;
    type.hInstance = instance;
    // The program's own icon, from its resources.
    type.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    type.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    type.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    type.lpszClassName = kFormClass;
    RegisterClassExW(&type);
    RegisterSpeedButtonClass(instance);
    return true;
  }();
  (void)registered;

  // Made for the system's scale first; the screen the window lands on may have another.
  dpi_ = DpiOf(nullptr);
  const TBounds bounds = Scaled(kForm1Layout.bounds, dpi_);
  // WindowProc stores the handle in Form1 as the window is made.
  if (!CreateWindowExW(WS_EX_CONTROLPARENT, kFormClass, Wide(kForm1Layout.caption).c_str(),
                       WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, bounds.left, bounds.top, bounds.width,
                       bounds.height, nullptr, nullptr, instance, this)) {
    throw CreationError("the main window");
  }

  // The dialog manager tabs through the controls in the order they were made: the tab stops
  // first, in their tab order, then the rest.
  std::vector<const TControlLayout*> order = Form1TabStops();
  for (const TControlLayout& control : kForm1Controls) {
    if (control.tabOrder == kNoTabStop) order.push_back(&control);
  }
  const std::pair<std::string_view, HWND TForm1::*> fields[] = {
      {"D1", &TForm1::D1},
      {"D2", &TForm1::D2},
      {"Label1", &TForm1::Label1},
      {"Label2", &TForm1::Label2},
      {"SpeedButton1", &TForm1::SpeedButton1},
      {"SpeedButton2", &TForm1::SpeedButton2},
      {"Memo1", &TForm1::Memo1},
      {"SpeedButton3", &TForm1::SpeedButton3},
      {"bakCheckBox", &TForm1::bakCheckBox},
      {"copyCheckBox", &TForm1::copyCheckBox},
      {"bothWaysCheckBox", &TForm1::bothWaysCheckBox},
  };
  for (const TControlLayout* control : order) {
    const auto field =
        std::ranges::find(fields, control->name, [](const auto& f) { return f.first; });
    if (field == std::end(fields))
      throw std::logic_error("TForm1 has no field " + std::string(control->name));
    this->*(field->second) = MakeControl(*control);
  }
  AddPicturesAndTips();
  LayOut(DpiOf(Form1));
  // The source folder is looked for in the Documents folder of whoever opens the window.
  SetWindowTextW(D2, Utf16FromUtf8(SourceFolderAtOpen(DocumentsFolder())).c_str());

  SetWindowSubclass(Memo1, PassTabOn, 0, 0);
  memo1Lines_ = std::make_unique<TMemoLines>(Memo1);
  SeedLogBox(*memo1Lines_);
  memo1Lines_->Show();
}

TForm1::~TForm1() {
  if (Form1 != nullptr) DestroyWindow(Form1);
  if (font_ != nullptr) DeleteObject(font_);
  if (folderPicture_ != nullptr) DestroyIcon(folderPicture_);
}

HWND TForm1::Control(const TControlLayout& layout) const {
  return GetDlgItem(Form1, Form1ControlId(layout));
}

HWND TForm1::MakeControl(const TControlLayout& layout) {
  const wchar_t* type = L"STATIC";
  DWORD style = WS_CHILD | WS_VISIBLE;
  DWORD extendedStyle = 0;
  std::string text(layout.caption);
  switch (layout.kind) {
    case TControlKind::kLabel:
      style |= SS_LEFT | SS_NOPREFIX;
      break;
    case TControlKind::kEdit:
      type = L"EDIT";
      style |= ES_AUTOHSCROLL;
      extendedStyle = WS_EX_CLIENTEDGE;
      break;
    case TControlKind::kSpeedButton:
      type = kSpeedButtonClass;
      break;
    case TControlKind::kMemo:
      type = L"EDIT";
      style |= ES_MULTILINE | ES_AUTOVSCROLL;
      if (layout.readOnly) style |= ES_READONLY;
      // With a horizontal scroll bar an EDIT never wraps its lines.
      if (layout.bothScrollBars) style |= WS_HSCROLL | WS_VSCROLL | ES_AUTOHSCROLL;
      extendedStyle = WS_EX_CLIENTEDGE;
      text.clear();  // the memo's line is the log lines' first
      break;
    case TControlKind::kCheckBox:
      type = L"BUTTON";
      style |= BS_AUTOCHECKBOX;
      break;
  }
  if (layout.tabOrder != kNoTabStop) style |= WS_TABSTOP;

  // LayOut gives it its place and size.
  const HWND control = CreateWindowExW(
      extendedStyle, type, Utf16FromUtf8(text).c_str(), style, 0, 0, 0, 0, Form1,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(Form1ControlId(layout))),
      reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(Form1, GWLP_HINSTANCE)), nullptr);
  if (control == nullptr) throw CreationError("the control " + std::string(layout.name));
  if (layout.kind == TControlKind::kCheckBox) {
    SendMessageW(control, BM_SETCHECK, layout.checked ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  return control;
}

void TForm1::AddPicturesAndTips() {
  folderPicture_ = ShellFolderPicture();
  tips_ = CreateWindowExW(
      WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
      CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, Form1, nullptr,
      reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(Form1, GWLP_HINSTANCE)), nullptr);
  if (tips_ == nullptr) throw CreationError("the buttons' tips");
  for (const TControlLayout& layout : kForm1Controls) {
    const HWND control = Control(layout);
    if (layout.picture == TPicture::kFolder && folderPicture_ != nullptr) {
      SendMessageW(control, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(folderPicture_));
    }
    if (layout.hint.empty()) continue;
    std::wstring hint = Wide(layout.hint);
    TTTOOLINFOW tool = {};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = Form1;
    tool.uId = reinterpret_cast<UINT_PTR>(control);
    tool.lpszText = hint.data();  // the tip keeps a copy
    SendMessageW(tips_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  }
}

void TForm1::LayOut(int dpi) {
  dpi_ = dpi;
  // The captions are Russian: asking for the Cyrillic character set makes the font mapper take
  // a face that has their letters where the system's "MS Sans Serif", made for its own code
  // page, has none.
  const HFONT font =
      CreateFontW(-Scaled(kForm1Layout.fontPixelHeight, dpi), 0, 0, 0, FW_NORMAL, FALSE, FALSE,
                  FALSE, RUSSIAN_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                  DEFAULT_PITCH | FF_SWISS, Wide(kForm1Layout.fontName).c_str());
  for (size_t i = 0; i < kForm1Controls.size(); ++i) {
    const TControlLayout& layout = kForm1Controls[i];
    const HWND control = Control(layout);
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    const TBounds bounds = Scaled(layout.bounds, dpi);
    const TSize size = FittedSize(layout, CaptionNeeds(control, layout, font), dpi);
    placed_[i] = {bounds.left, bounds.top, size.width, size.height};
  }
  if (font_ != nullptr) DeleteObject(font_);
  font_ = font;
  laidOut_ = true;
  PlaceControls();
}

void TForm1::PlaceControls() {
  if (!laidOut_) return;
  // The frame stays as it is: the client area is as much larger than the design's as the
  // window is larger than the design's outer size.
  RECT outer;
  GetWindowRect(Form1, &outer);
  const TBounds design = Scaled(kForm1Layout.bounds, dpi_);
  const TSize grown = {(outer.right - outer.left) - design.width,
                       (outer.bottom - outer.top) - design.height};
  HDWP moves = BeginDeferWindowPos(static_cast<int>(kForm1Controls.size()));
  for (size_t i = 0; i < kForm1Controls.size(); ++i) {
    const TBounds b = Anchored(kForm1Controls[i], placed_[i], grown);
    if (moves != nullptr) {
      moves = DeferWindowPos(moves, Control(kForm1Controls[i]), nullptr, b.left, b.top, b.width,
                             b.height, SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
  if (moves != nullptr) EndDeferWindowPos(moves);
  // A control moved is not always painted again where it lands (under Wine the browse buttons,
  // the option boxes and Start are left blank), so the window and every control are.
  RedrawWindow(Form1, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

// What the caption needs in `font`: for a label its extent, for a check box the box, the gap
// after it and the extent.
TSize TForm1::CaptionNeeds(HWND control, const TControlLayout& layout, HFONT font) const {
  const std::wstring caption = Wide(layout.caption);
  const HDC dc = GetDC(control);
  const HGDIOBJ oldFont = SelectObject(dc, font);
  SIZE extent = {};
  GetTextExtentPoint32W(dc, caption.c_str(), static_cast<int>(caption.size()), &extent);
  TEXTMETRICW metrics = {};
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, oldFont);
  ReleaseDC(control, dc);
  int width = static_cast<int>(extent.cx);
  if (layout.kind == TControlKind::kCheckBox) {
    width += SystemMetric(SM_CXMENUCHECK, dpi_) + 2 * SystemMetric(SM_CXEDGE, dpi_);
  }
  return {width, static_cast<int>(metrics.tmHeight)};
}

LRESULT CALLBACK TForm1::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* form = static_cast<TForm1*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    form->Form1 = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
  }
  auto* form = reinterpret_cast<TForm1*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (form == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  // No exception may unwind through the system's code that called this procedure.
  try {
    return form->HandleMessage(message, wParam, lParam);
  } catch (const std::exception& error) {
    form->ShowError(error.what(), MB_ICONERROR);
  } catch (...) {
    form->ShowError("Unknown error", MB_ICONERROR);
  }
  return 0;
}

LRESULT TForm1::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  // The taskbar tells when the window's button is there to show a progress on. The shell may
  // have none (Wine's desktop): the window then shows its progress in the title alone.
  if (message != 0 && message == TaskbarButtonCreated()) {
    Microsoft::WRL::ComPtr<ITaskbarList3> taskbar;
    if (SUCCEEDED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_PPV_ARGS(&taskbar))) &&
        SUCCEEDED(taskbar->HrInit())) {
      taskbar_ = taskbar;
    }
    return 0;
  }
  switch (message) {
    case WM_COMMAND:
      if (HIWORD(wParam) == BN_CLICKED) {
        const auto control = reinterpret_cast<HWND>(lParam);
        if (control == SpeedButton1) SpeedButton1Click();
        if (control == SpeedButton2) SpeedButton2Click();
        if (control == SpeedButton3) SpeedButton3Click();
      }
      return 0;
    case WM_CTLCOLORSTATIC:
      // A read-only EDIT asks for a static's colours; the log box keeps an edit's.
      if (reinterpret_cast<HWND>(lParam) == Memo1) {
        const auto dc = reinterpret_cast<HDC>(wParam);
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        SetBkColor(dc, GetSysColor(COLOR_WINDOW));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
      }
      break;
    case WM_ACTIVATE:
      // The focus goes back where it was when the window is active again; first to D1.
      if (LOWORD(wParam) == WA_INACTIVE) {
        focusBeforeDeactivation_ = GetFocus();
      } else {
        SetFocus(focusBeforeDeactivation_ != nullptr ? focusBeforeDeactivation_ : D1);
      }
      return 0;
    case WM_TIMER:
      if (wParam == kRunProgressTimer) ShowRunProgress();
      return 0;
    case DM_GETDEFID:
      // Enter presses the default button, wherever the focus is (the dialog manager asks).
      for (const TControlLayout& control : kForm1Controls) {
        if (control.isDefault) return MAKELRESULT(Form1ControlId(control), DC_HASDEFID);
      }
      return 0;
    case WM_SIZE:
      PlaceControls();
      return 0;
    case WM_GETMINMAXINFO: {
      // Never smaller than the design.
      const TBounds design = Scaled(kForm1Layout.bounds, dpi_);
      auto* limits = reinterpret_cast<MINMAXINFO*>(lParam);
      limits->ptMinTrackSize = {design.width, design.height};
      return 0;
    }
    case WM_DPICHANGED: {
      // Moved to a screen of another scale: the layout and the font follow, and the window
      // takes the place and size the system suggests.
      LayOut(HIWORD(wParam));
      const auto* suggested = reinterpret_cast<const RECT*>(lParam);
      SetWindowPos(Form1, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_CLOSE:
      // A run cannot be stopped halfway through a file: it stops after the one at hand, and
      // the window closes once it has.
      if (run_.Running()) {
        closeAfterRun_ = true;
        run_.RequestStop();
        SetWindowTextW(Form1, Wide(CaptionWhileStopping()).c_str());
        ShowTaskbarProgress(TBPF_PAUSED);
        return 0;
      }
      break;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_NCDESTROY:
      SetWindowLongPtrW(Form1, GWLP_USERDATA, 0);
      Form1 = nullptr;
      return 0;
  }
  return DefWindowProcW(Form1, message, wParam, lParam);
}

void TForm1::ShowError(const std::string& text, UINT icon) {
  MessageBoxW(Form1, Utf16FromUtf8(text).c_str(), kProgramName, MB_OK | icon);
}

std::optional<std::string> TForm1::BrowseForFolder(const std::string& startFolder) {
  using Microsoft::WRL::ComPtr;
  ComPtr<IFileOpenDialog> picker;
  HRESULT result =
      CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&picker));
  if (FAILED(result)) throw PickerError(result);
  FILEOPENDIALOGOPTIONS options = 0;
  picker->GetOptions(&options);
  // Folders of the file system only; a pick is not one of the user's recent documents.
  picker->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST |
                     FOS_DONTADDTORECENT);
  picker->SetTitle(Wide(kBrowseForFolderTitle).c_str());
  if (!startFolder.empty() && IsFolder(startFolder)) {
    ComPtr<IShellItem> folder;
    if (SUCCEEDED(SHCreateItemFromParsingName(Utf16FromUtf8(startFolder).c_str(), nullptr,
                                              IID_PPV_ARGS(&folder)))) {
      picker->SetFolder(folder.Get());
    }
  }
  result = picker->Show(Form1);
  if (result == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return std::nullopt;
  if (FAILED(result)) throw PickerError(result);
  ComPtr<IShellItem> picked;
  PWSTR path = nullptr;
  if (FAILED(picker->GetResult(&picked)) ||
      FAILED(picked->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
    return std::nullopt;
  }
  std::string folder = Utf8FromUtf16(path);
  CoTaskMemFree(path);
  return folder;
}

void TForm1::Browse(HWND field) {
  if (const std::optional<std::string> folder = BrowseForFolder(WindowText(field))) {
    SetWindowTextW(field, Utf16FromUtf8(*folder).c_str());
  }
}

void TForm1::SpeedButton1Click() {
  Browse(D1);
}

void TForm1::SpeedButton2Click() {
  Browse(D2);
}

void TForm1::SpeedButton3Click() {
  if (run_.Running()) return;
  const std::string source = WindowText(D2);
  const std::string target = WindowText(D1);
  // A mistyped folder would otherwise look like a run with nothing to do.
  const TStartCheck check = CheckBeforeStart(target, source, CurrentFolder());
  if (check.kind == TStartCheck::TKind::kRefuse) {
    ShowError(check.message, MB_ICONWARNING);
    return;
  }
  if (check.kind == TStartCheck::TKind::kAsk &&
      MessageBoxW(Form1, Utf16FromUtf8(check.message).c_str(), kProgramName,
                  MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) {
    return;
  }
  const TSyncOptions options = {.keepBackups = IsChecked(bakCheckBox),
                                .copyMissing = IsChecked(copyCheckBox),
                                .bothWays = IsChecked(bothWaysCheckBox)};
  SetWindowTextW(Form1, Wide(kForm1Layout.caption).c_str());
  SetInputEnabled(false);
  run_.Start(target, source, options);
  ShowTaskbarProgress(TBPF_NORMAL);
  SetTimer(Form1, kRunProgressTimer, kShowProgressIntervalMs, nullptr);
}

void TForm1::ShowRunProgress() {
  // A wake that comes after the timer has shown the run's end finds nothing to show.
  if (!run_.Running()) return;
  const DWORD began = GetTickCount();
  const std::optional<TRunReport> report = run_.ShowProgress(*memo1Lines_);
  if (!report) {
    // While the run goes on, the log box holds the lines of the names done; the run does them
    // in the order of their lines. The names still waiting are left out: an EDIT measures every
    // line it is given (under Wine some 25 µs a name), and a waiting name would be given twice,
    // alone and then with its outcome. The run's end shows every line.
    memo1Lines_->Show(run_.Progress().Done());
    if (!run_.StopAsked() && run_.CaptionDue()) {
      SetWindowTextW(Form1, Utf16FromUtf8(CaptionWhileRunning(run_.Progress())).c_str());
      ShowTaskbarProgress(TBPF_NORMAL);
    }
    // Under Wine a show costs some 50 ms, in giving the log box its changes and in painting
    // it. The shows slow the run beside them by about as much as they take; a window that shows
    // nothing runs as fast as the command line. So the log box is painted now, and the window's
    // thread waits twenty times that long before the next show: the shows take it a twentieth
    // of the time. It waits no longer than kLongestWaitBetweenShowsMs, so that the log box
    // follows the run to the eye, and it goes on answering at once. Where a show costs little,
    // the log box follows the run every kShowProgressIntervalMs.
    UpdateWindow(Memo1);
    const DWORD took = GetTickCount() - began;
    SetTimer(Form1, kRunProgressTimer,
             std::clamp<DWORD>(20 * took, kShowProgressIntervalMs, kLongestWaitBetweenShowsMs),
             nullptr);
    return;
  }
  memo1Lines_->Show();
  KillTimer(Form1, kRunProgressTimer);
  ShowTaskbarProgress(TBPF_NOPROGRESS);
  SetWindowTextW(Form1, Utf16FromUtf8(CaptionAfterRun(*report)).c_str());
  switch (report->kind) {
    case TRunReport::TKind::kDone:
      if (!report->notices.empty()) ShowError(NoticesText(*report), MB_ICONINFORMATION);
      break;
    case TRunReport::TKind::kBackupFailed:
      MessageBoxW(Form1, Utf16FromUtf8(EndBoxText(*report)).c_str(), kProgramName, MB_OK);
      break;
    case TRunReport::TKind::kStopped:
      // The window's own stop, as it closes, needs no box: the window is going.
      if (closeAfterRun_) break;
      [[fallthrough]];
    case TRunReport::TKind::kFailed:
      ShowError(EndBoxText(*report), MB_ICONERROR);
      break;
  }
  SetInputEnabled(true);
  if (closeAfterRun_) PostMessageW(Form1, WM_CLOSE, 0, 0);
}

void TForm1::ShowTaskbarProgress(TBPFLAG state) {
  if (!taskbar_) return;
  taskbar_->SetProgressState(Form1, state);
  if (state != TBPF_NORMAL && state != TBPF_PAUSED) return;
  const TRunProgress& progress = run_.Progress();
  // Before the run has counted its names, the button shows a bar with nothing done.
  taskbar_->SetProgressValue(Form1, static_cast<ULONGLONG>(progress.Done()),
                             static_cast<ULONGLONG>(std::max(progress.Total(), 1)));
}

void TForm1::SetInputEnabled(bool enabled) {
  // The control with the focus would keep it while disabled: the log box holds it during the
  // run, and it goes back after.
  if (!enabled) {
    focusBeforeRun_ = GetFocus();
    SetFocus(Memo1);
  }
  for (const TControlLayout& control : kForm1Controls) {
    if (TakesInputBetweenRuns(control)) EnableWindow(Control(control), enabled);
  }
  if (enabled && focusBeforeRun_ != nullptr) SetFocus(focusBeforeRun_);
}
