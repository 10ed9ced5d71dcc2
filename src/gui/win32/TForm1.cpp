#include "TForm1.h"

// clang-format off
#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>
// clang-format on

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>
#include <vector>

#include "TMemoLines.h"
#include "TSpeedButton.h"
#include "form1_control_ids.h"
#include "form1_layout.h"
#include "sync_folders.h"
#include "system_message.h"
#include "utf16.h"

namespace {

constexpr wchar_t kFormClass[] = L"TForm1";
// The title of the program's message boxes.
constexpr wchar_t kProgramName[] = L"Korva";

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

std::runtime_error CreationError(std::string_view what) {
  return std::runtime_error("Cannot create " + std::string(what) + ": " +
                            SystemMessage(GetLastError()));
}

}  // namespace

TForm1::TForm1(HINSTANCE instance) {
  static const bool registered = [instance] {
    WNDCLASSEXW type = {};
    type.cbSize = sizeof type;
    type.lpfnWndProc = WindowProc;
    type.hInstance = instance;
    type.hIcon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
    type.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    type.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    type.lpszClassName = kFormClass;
    RegisterClassExW(&type);
    RegisterSpeedButtonClass(instance);
    return true;
  }();
  (void)registered;

  const TBounds& bounds = kForm1Layout.bounds;
  // WindowProc stores the handle in Form1 as the window is made.
  if (!CreateWindowExW(WS_EX_CONTROLPARENT, kFormClass, Wide(kForm1Layout.caption).c_str(),
                       WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, bounds.left, bounds.top, bounds.width,
                       bounds.height, nullptr, nullptr, instance, this)) {
    throw CreationError("the main window");
  }
  // The captions are Russian: asking for the Cyrillic character set makes the font mapper take
  // a face that has their letters where the system's "MS Sans Serif", made for its own code
  // page, has none.
  font_ = CreateFontW(-kForm1Layout.fontPixelHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                      RUSSIAN_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                      DEFAULT_PITCH | FF_SWISS, Wide(kForm1Layout.fontName).c_str());

  // The dialog manager tabs through the controls in the order they were made: the tab stops
  // first, in their tab order, then the rest.
  std::vector<const TControlLayout*> order;
  for (const TControlLayout& control : kForm1Controls) order.push_back(&control);
  std::ranges::stable_sort(order, {}, [](const TControlLayout* control) {
    return std::pair(control->tabOrder == kNoTabStop, control->tabOrder);
  });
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
  };
  for (const TControlLayout* control : order) {
    const auto field =
        std::ranges::find(fields, control->name, [](const auto& f) { return f.first; });
    if (field == std::end(fields))
      throw std::logic_error("TForm1 has no field " + std::string(control->name));
    this->*(field->second) = MakeControl(control->name);
  }

  SetWindowSubclass(Memo1, PassTabOn, 0, 0);
  memo1Lines_ = std::make_unique<TMemoLines>(Memo1);
  memo1Lines_->Add(std::string(Form1Control("Memo1").caption));
}

TForm1::~TForm1() {
  if (Form1 != nullptr) DestroyWindow(Form1);
  if (font_ != nullptr) DeleteObject(font_);
}

HWND TForm1::MakeControl(std::string_view name) {
  const TControlLayout& layout = Form1Control(name);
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

  const TBounds& bounds = layout.bounds;
  const HWND control = CreateWindowExW(
      extendedStyle, type, Utf16FromUtf8(text).c_str(), style, bounds.left, bounds.top,
      bounds.width, bounds.height, Form1,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(Form1ControlId(name))),
      reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(Form1, GWLP_HINSTANCE)), nullptr);
  if (control == nullptr) throw CreationError("the control " + std::string(name));
  SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  if (layout.kind == TControlKind::kCheckBox) {
    SendMessageW(control, BM_SETCHECK, layout.checked ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  if (layout.autoSize || layout.kind == TControlKind::kCheckBox) FitToCaption(control, name);
  return control;
}

// Labels fit their captions in the font the window really got. Check boxes keep their place
// and height but widen where that font is wider than the design's, so no caption is cut off.
void TForm1::FitToCaption(HWND control, std::string_view name) {
  const TControlLayout& layout = Form1Control(name);
  const std::wstring caption = Wide(layout.caption);
  const HDC dc = GetDC(control);
  const HGDIOBJ oldFont = SelectObject(dc, font_);
  SIZE extent = {};
  GetTextExtentPoint32W(dc, caption.c_str(), static_cast<int>(caption.size()), &extent);
  TEXTMETRICW metrics = {};
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, oldFont);
  ReleaseDC(control, dc);

  int width = static_cast<int>(extent.cx);
  int height = static_cast<int>(metrics.tmHeight);
  if (layout.kind == TControlKind::kCheckBox) {
    // The box, the gap after it, then the caption.
    width = std::max(layout.bounds.width,
                     GetSystemMetrics(SM_CXMENUCHECK) + 2 * GetSystemMetrics(SM_CXEDGE) + width);
    height = layout.bounds.height;
  }
  SetWindowPos(control, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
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

std::string TForm1::BrowseForFolder() {
  const std::wstring title = Wide(kBrowseForFolderTitle);
  BROWSEINFOW browse = {};
  browse.hwndOwner = Form1;
  browse.lpszTitle = title.c_str();
  browse.ulFlags = BIF_RETURNONLYFSDIRS;
  const PIDLIST_ABSOLUTE item = SHBrowseForFolderW(&browse);
  if (item == nullptr) return {};
  wchar_t path[MAX_PATH + 1] = {};  // at most 260 characters and the terminator
  const bool converted = SHGetPathFromIDListW(item, path);
  CoTaskMemFree(item);
  return converted ? Utf8FromUtf16(path) : std::string();
}

void TForm1::SpeedButton1Click() {
  SetWindowTextW(D1, Utf16FromUtf8(BrowseForFolder()).c_str());
}

void TForm1::SpeedButton2Click() {
  SetWindowTextW(D2, Utf16FromUtf8(BrowseForFolder()).c_str());
}

void TForm1::SpeedButton3Click() {
  const std::string source = WindowText(D2);
  const std::string target = WindowText(D1);
  const TSyncOptions options = {.keepBackups = IsChecked(bakCheckBox),
                                .copyMissing = IsChecked(copyCheckBox)};
  try {
    SyncFolders(target, source, *memo1Lines_, options);
  } catch (const EBackupCopyError& error) {
    // The system's error number in decimal is the whole message.
    MessageBoxW(Form1, std::to_wstring(error.ErrorCode()).c_str(), kProgramName, MB_OK);
  } catch (const std::exception& error) {
    ShowError(error.what(), MB_ICONERROR);
  }
}
