// korva.exe seen from outside, as a user's tools see it: the program is started, its window
// and controls are found by class, name (the control's identifier) and caption, driven with
// the messages a click or a keystroke sends, and closed again.

#include <windows.h>
// clang-format off
#include <commctrl.h>
#include <shlobj.h>
// clang-format on

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "gui/windows/form1_control_ids.h"
#include "platform/windows/utf16.h"
#include "support/folder_builder.h"
#include "support/history_builder.h"
#include "support/sample_conversation.h"
#include "support/system_errors.h"
#include "support/top_level_window.h"
#include "ui/form1_defaults.h"
#include "ui/form1_layout.h"

namespace {

using namespace testing_conversation;
using namespace testing_folders;
using testing_history::Cat;
using testing_history::Event;
using testing_system::kIsAFolderError;
using testing_system::kIsAFolderText;
using testing_windows::FindTopLevel;

// Waits up to `seconds` for `found` to give a window.
HWND WaitFor(const std::function<HWND()>& found, int seconds = 20) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  do {
    if (const HWND window = found()) return window;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < end);
  return nullptr;
}

std::string ClassOf(HWND window) {
  wchar_t type[64] = {};
  GetClassNameW(window, type, 64);
  return Utf8FromUtf16(type);
}

// The text of a window of another process: GetWindowText would give only captions.
std::string Text(HWND window) {
  DWORD_PTR length = 0;
  SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 10000, &length);
  std::wstring text(length + 1, L'\0');
  SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                      SMTO_ABORTIFHUNG, 10000, &length);
  text.resize(length);
  return Utf8FromUtf16(text);
}

void SetText(HWND window, const std::string& text) {
  const std::wstring wide = Utf16FromUtf8(text);
  DWORD_PTR result = 0;
  SendMessageTimeoutW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()),
                      SMTO_ABORTIFHUNG, 10000, &result);
}

// Clicks and returns once the click's handler has (Start's returns as its run begins).
void Click(HWND button) {
  DWORD_PTR result = 0;
  ASSERT_NE(SendMessageTimeoutW(button, BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, 60000, &result), 0);
}

// Sends a mouse message at the client point x, y of the window, and returns once it is handled.
void Mouse(HWND window, UINT message, int x, int y) {
  DWORD_PTR result = 0;
  ASSERT_NE(SendMessageTimeoutW(window, message, message == WM_LBUTTONDOWN ? MK_LBUTTON : 0,
                                MAKELPARAM(x, y), SMTO_ABORTIFHUNG, 60000, &result),
            0);
}

struct TTipSearch {
  HWND owner;
  HWND found;
};

BOOL CALLBACK MatchTips(HWND window, LPARAM context) {
  auto& search = *reinterpret_cast<TTipSearch*>(context);
  wchar_t type[64] = {};
  GetClassNameW(window, type, 64);
  if (std::wstring(type) != TOOLTIPS_CLASSW || GetWindow(window, GW_OWNER) != search.owner) {
    return TRUE;
  }
  search.found = window;
  return FALSE;
}

// The tip window of `owner`, shown or not.
HWND TipsOf(HWND owner) {
  TTipSearch search = {owner, nullptr};
  EnumWindows(MatchTips, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The tip `tips` shows for `tool`, a window of `process`: the tip writes it into memory of that
// process, from where it is read back.
std::string TipText(HANDLE process, HWND tips, HWND tool) {
  constexpr size_t kRoom = 512;
  const size_t bytes = sizeof(TTTOOLINFOW) + kRoom * sizeof(wchar_t);
  auto* there = static_cast<BYTE*>(
      VirtualAllocEx(process, nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  if (there == nullptr) return "(no memory in the program)";
  TTTOOLINFOW tool_ = {};
  tool_.cbSize = sizeof tool_;
  tool_.hwnd = GetParent(tool);
  tool_.uId = reinterpret_cast<UINT_PTR>(tool);
  tool_.lpszText = reinterpret_cast<LPWSTR>(there + sizeof tool_);
  std::vector<wchar_t> text(kRoom, L'\0');
  WriteProcessMemory(process, there, &tool_, sizeof tool_, nullptr);
  WriteProcessMemory(process, there + sizeof tool_, text.data(), kRoom * sizeof(wchar_t), nullptr);
  DWORD_PTR result = 0;
  SendMessageTimeoutW(tips, TTM_GETTEXTW, kRoom, reinterpret_cast<LPARAM>(there), SMTO_ABORTIFHUNG,
                      10000, &result);
  ReadProcessMemory(process, there + sizeof tool_, text.data(), (kRoom - 1) * sizeof(wchar_t),
                    nullptr);
  VirtualFreeEx(process, there, 0, MEM_RELEASE);
  return Utf8FromUtf16(text.data());
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  lines.push_back(text.substr(start));
  return lines;
}

std::vector<std::string> Sorted(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The names of `folder`'s files in the order the system lists them, which is the order a run
// gives its lines in.
std::vector<std::string> ListedNames(const fs::path& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW entry;
  const HANDLE search = FindFirstFileW((folder / L"*").wstring().c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      names.push_back(Utf8FromUtf16(entry.cFileName));
    }
  } while (FindNextFileW(search, &entry));
  FindClose(search);
  return names;
}

size_t CountEnding(const std::vector<std::string>& lines, const std::string& end) {
  return static_cast<size_t>(std::ranges::count_if(lines, [&end](const std::string& line) {
    return line.size() >= end.size() &&
           line.compare(line.size() - end.size(), end.size(), end) == 0;
  }));
}

// The window's title, as the taskbar shows it.
std::string Caption(HWND window) {
  wchar_t caption[256] = {};
  GetWindowTextW(window, caption, 256);
  return Utf8FromUtf16(caption);
}

std::vector<int> Bounds(const TBounds& b) {
  return {b.left, b.top, b.width, b.height};
}

// The extent of `caption` in the window's design face at `pixelHeight`, as the window asks for
// it, and the line height.
SIZE CaptionExtent(const std::string_view caption, int pixelHeight) {
  const HFONT font = CreateFontW(-pixelHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                                 RUSSIAN_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                 DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, L"MS Sans Serif");
  const HDC dc = CreateCompatibleDC(nullptr);
  const HGDIOBJ old = SelectObject(dc, font);
  const std::wstring text = Utf16FromUtf8(std::string(caption));
  SIZE extent = {};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
  TEXTMETRICW metrics = {};
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(font);
  return {extent.cx, metrics.tmHeight};
}

// A design length on a screen of `dpi` dots per inch, rounded half up.
int At(int designPixels, int dpi) {
  return (designPixels * dpi + 48) / 96;
}

// A value of the user's registry while it lives, such as one the system reads as a program
// starts; the value before (or its absence) comes back afterwards.
class TUserSetting {
 public:
  TUserSetting(const wchar_t* key, const wchar_t* name, DWORD type, const std::wstring& text)
      : TUserSetting(key, name, type, reinterpret_cast<const BYTE*>(text.c_str()),
                     static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) {}
  TUserSetting(const wchar_t* key, const wchar_t* name, DWORD number)
      : TUserSetting(key, name, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number) {}
  ~TUserSetting() {
    if (hadBefore_) {
      RegSetValueExW(key_, name_, 0, typeBefore_, before_.data(),
                     static_cast<DWORD>(before_.size()));
    } else {
      RegDeleteValueW(key_, name_);
    }
    RegCloseKey(key_);
  }
  TUserSetting(const TUserSetting&) = delete;
  TUserSetting& operator=(const TUserSetting&) = delete;

 private:
  TUserSetting(const wchar_t* key, const wchar_t* name, DWORD type, const BYTE* data, DWORD size)
      : name_(name) {
    RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr,
                    &key_, nullptr);
    DWORD length = 0;
    hadBefore_ =
        RegQueryValueExW(key_, name_, nullptr, &typeBefore_, nullptr, &length) == ERROR_SUCCESS;
    before_.resize(length);
    if (hadBefore_) {
      RegQueryValueExW(key_, name_, nullptr, &typeBefore_, before_.data(), &length);
    }
    RegSetValueExW(key_, name_, 0, type, data, size);
  }

  HKEY key_ = nullptr;
  const wchar_t* name_;
  bool hadBefore_ = false;
  DWORD typeBefore_ = 0;
  std::vector<BYTE> before_;
};

// Where the system keeps the user's scale of the screen, in dots per inch (LogPixels), which
// Windows and Wine read at a program's start, and the user's own folders (Personal is the
// Documents folder).
constexpr wchar_t kDesktopSettings[] = L"Control Panel\\Desktop";
constexpr wchar_t kUserFolders[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

std::string KorvaPath() {
  wchar_t self[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  return PathText(fs::path(std::wstring(self, length)).parent_path() / KORVA_EXE_NAME);
}

class Form1WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::wstring command = L"\"" + Utf16FromUtf8(KorvaPath()) + L"\"";
    // The program gets the null device for its standard handles, not this test's: under
    // Wine, a process it starts in turn (Wine's desktop) would hold ctest's pipe open.
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    const HANDLE nul =
        CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherited, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(nul, INVALID_HANDLE_VALUE);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = startup.hStdOutput = startup.hStdError = nul;
    const bool started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &startup, &process_);
    CloseHandle(nul);
    ASSERT_TRUE(started) << KorvaPath();
    WaitForInputIdle(process_.hProcess, 20000);
    form_ = WaitFor([this] { return FindTopLevel(process_.dwProcessId, L"TForm1"); });
    ASSERT_NE(form_, nullptr) << "korva.exe showed no window (is there a display?)";
    // Keys and the mouse go to the foreground window, as for a user who has just started it.
    SetForegroundWindow(form_);
    ASSERT_NE(WaitFor([this] { return GetForegroundWindow() == form_ ? form_ : nullptr; }), nullptr)
        << "the window does not come to the foreground";
  }

  void TearDown() override {
    if (process_.hProcess == nullptr) return;
    if (form_ != nullptr) PostMessageW(form_, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(process_.hProcess, 20000) == WAIT_OBJECT_0) {
      DWORD status = 1;
      GetExitCodeProcess(process_.hProcess, &status);
      EXPECT_EQ(status, 0u);
    } else {
      ADD_FAILURE() << "korva.exe went on after its window was closed";
      TerminateProcess(process_.hProcess, 1);
    }
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
  }

  HWND Control(std::string_view name) const { return GetDlgItem(form_, Form1ControlId(name)); }

  // Puts the two folders into their fields and presses Start, without waiting.
  void StartOn(const fs::path& target, const fs::path& source) const {
    SetText(Control("D1"), PathText(target));
    SetText(Control("D2"), PathText(source));
    PostMessageW(Control("SpeedButton3"), BM_CLICK, 0, 0);
  }

  // A dialog box (a message box or the folder picker) over the window.
  HWND WaitForDialog() const {
    return WaitFor([this] { return FindTopLevel(process_.dwProcessId, L"#32770", form_); });
  }

  // Closes the dialog with its button `id` and waits until it is gone.
  void Dismiss(HWND dialog, int id) const {
    PostMessageW(dialog, WM_COMMAND, id, 0);
    EXPECT_NE(WaitFor([dialog]() -> HWND { return IsWindow(dialog) ? nullptr : dialog; }), nullptr)
        << "the dialog stayed";
  }

  // The control with the keyboard focus in korva.exe's window thread.
  HWND Focus() const {
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    GetGUIThreadInfo(process_.dwThreadId, &info);
    return info.hwndFocus;
  }

  std::vector<std::string> MemoLines() const { return Lines(Text(Control("Memo1"))); }

  // Every control where the design puts it on a screen of `dpi`, scaled from 96 dots per inch,
  // and the labels and check boxes as wide as their captions need in the font scaled alike.
  void ExpectTheDesignAt(int dpi) const {
    for (const TControlLayout& layout : kForm1Controls) {
      SCOPED_TRACE(std::string(layout.name) + " at " + std::to_string(dpi) + " dpi");
      const TBounds b = BoundsOf(Control(layout.name));
      const TBounds& d = layout.bounds;
      EXPECT_EQ(b.left, At(d.left, dpi));
      EXPECT_EQ(b.top, At(d.top, dpi));
      const SIZE caption = CaptionExtent(layout.caption, At(11, dpi));
      if (layout.autoSize) {
        EXPECT_NEAR(b.width, caption.cx, 2);
        EXPECT_NEAR(b.height, caption.cy, 2);
      } else if (layout.kind == TControlKind::kCheckBox) {
        // The box (13 pixels at 96 dpi) and the gap after it before the caption.
        const int needs = caption.cx + At(13, dpi);
        EXPECT_GE(b.width, needs);
        if (b.width != At(d.width, dpi)) {
          EXPECT_LE(b.width - needs, At(8, dpi));
        }
        EXPECT_EQ(b.height, At(d.height, dpi));
      } else {
        EXPECT_EQ(b.width, At(d.width, dpi));
        EXPECT_EQ(b.height, At(d.height, dpi));
      }
    }
  }

  // Presses Start and waits until its run is over: until Start takes input again.
  void RunToTheEnd() const {
    Click(Control("SpeedButton3"));
    EXPECT_NE(
        WaitFor([this] { return IsWindowEnabled(Control("SpeedButton3")) ? form_ : nullptr; }, 300),
        nullptr)
        << "the run did not end";
  }

  // The pixels the screen shows of the window's client area, row by row, once they have
  // stopped changing (the window's thread paints when it has nothing else to do); those of
  // `masked`, where a caret blinks, left out as 0.
  std::vector<uint32_t> ClientOnScreen(HWND masked) const {
    RECT client;
    GetClientRect(form_, &client);
    MapWindowPoints(form_, HWND_DESKTOP, reinterpret_cast<POINT*>(&client), 2);
    const int width = client.right - client.left, height = client.bottom - client.top;
    const TBounds hidden = BoundsOf(masked);
    const auto capture = [&] {
      const HDC screen = GetDC(nullptr);
      const HDC memory = CreateCompatibleDC(screen);
      BITMAPINFO info = {};
      info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
      void* bits = nullptr;
      const HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
      const HGDIOBJ before = SelectObject(memory, bitmap);
      BitBlt(memory, 0, 0, width, height, screen, client.left, client.top, SRCCOPY);
      GdiFlush();
      const auto* first = static_cast<const uint32_t*>(bits);
      std::vector<uint32_t> pixels(first, first + static_cast<size_t>(width) * height);
      SelectObject(memory, before);
      DeleteObject(bitmap);
      DeleteDC(memory);
      ReleaseDC(nullptr, screen);
      for (int y = std::max(hidden.top, 0); y < std::min(hidden.top + hidden.height, height); ++y) {
        for (int x = std::max(hidden.left, 0); x < std::min(hidden.left + hidden.width, width);
             ++x) {
          pixels[static_cast<size_t>(y) * width + x] = 0;
        }
      }
      return pixels;
    };
    std::vector<uint32_t> shown = capture();
    for (int i = 0; i < 20; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      std::vector<uint32_t> now = capture();
      if (now == shown) break;
      shown = std::move(now);
    }
    return shown;
  }

  // The pixels of `control` in a capture of the client area `clientWidth` wide.
  std::vector<uint32_t> PixelsOf(HWND control, const std::vector<uint32_t>& client,
                                 int clientWidth) const {
    const TBounds b = BoundsOf(control);
    std::vector<uint32_t> pixels;
    for (int y = b.top; y < b.top + b.height; ++y) {
      const auto row = client.begin() + static_cast<ptrdiff_t>(y) * clientWidth;
      pixels.insert(pixels.end(), row + b.left, row + b.left + b.width);
    }
    return pixels;
  }

  // Where the control stands in the window's client area, and its size.
  TBounds BoundsOf(HWND control) const {
    RECT r;
    GetWindowRect(control, &r);
    MapWindowPoints(HWND_DESKTOP, form_, reinterpret_cast<POINT*>(&r), 2);
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
  }

  TTempFolder temp_;
  PROCESS_INFORMATION process_ = {};
  HWND form_ = nullptr;
};

TEST_F(Form1WindowTest, TheWindowIsBuiltFromTheDesign) {
  EXPECT_EQ(ClassOf(form_), "TForm1");
  wchar_t caption[64] = {};
  GetWindowTextW(form_, caption, 64);
  EXPECT_EQ(Utf8FromUtf16(caption), kForm1Layout.caption);
  RECT outer;
  GetWindowRect(form_, &outer);
  const TBounds& form = kForm1Layout.bounds;
  EXPECT_EQ((std::vector<LONG>{outer.left, outer.top, outer.right - outer.left,
                               outer.bottom - outer.top}),
            (std::vector<LONG>{form.left, form.top, form.width, form.height}));
  ExpectTheDesignAt(96);

  for (const TControlLayout& layout : kForm1Controls) {
    SCOPED_TRACE(std::string(layout.name));
    const HWND control = Control(layout.name);
    ASSERT_NE(control, nullptr);
    const char* type = "";
    switch (layout.kind) {
      case TControlKind::kLabel:
        type = "Static";
        break;
      case TControlKind::kEdit:
      case TControlKind::kMemo:
        type = "Edit";
        break;
      case TControlKind::kSpeedButton:
        type = "TSpeedButton";
        break;
      case TControlKind::kCheckBox:
        type = "Button";
        break;
    }
    EXPECT_STRCASEEQ(ClassOf(control).c_str(), type);

    const LONG style = GetWindowLongW(control, GWL_STYLE);
    EXPECT_EQ((style & WS_TABSTOP) != 0, layout.tabOrder != kNoTabStop);
    // D2's text is its caption put below the Documents folder (another test's).
    if (layout.name != "D2") {
      EXPECT_EQ(Text(control), layout.caption);
    }
    if (layout.kind == TControlKind::kSpeedButton) {
      EXPECT_EQ(SendMessageW(control, BM_GETIMAGE, IMAGE_ICON, 0) != 0,
                layout.picture != TPicture::kNone);
    }
    if (layout.kind == TControlKind::kCheckBox) {
      EXPECT_EQ(SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED, layout.checked);
    }
    if (layout.kind == TControlKind::kMemo) {
      EXPECT_EQ((style & ES_MULTILINE) != 0, true);
      EXPECT_EQ((style & ES_READONLY) != 0, layout.readOnly);
      EXPECT_EQ((style & (WS_HSCROLL | WS_VSCROLL)) == (WS_HSCROLL | WS_VSCROLL),
                layout.bothScrollBars);
      EXPECT_EQ(SendMessageW(control, EM_GETLINECOUNT, 0, 0), 1);
    }
  }

  // A few of the design's places and sizes, written out, so that a slip in the table shows.
  EXPECT_EQ(Bounds(BoundsOf(Control("D1"))), Bounds({72, 24, 497, 21}));
  EXPECT_EQ(Bounds(BoundsOf(Control("SpeedButton2"))), Bounds({576, 56, 23, 22}));
  EXPECT_EQ(Bounds(BoundsOf(Control("Memo1"))), Bounds({16, 88, 337, 409}));
  EXPECT_EQ(Bounds(BoundsOf(Control("SpeedButton3"))), Bounds({368, 192, 113, 22}));
  const TBounds copy = BoundsOf(Control("copyCheckBox"));
  EXPECT_EQ((std::vector<LONG>{copy.left, copy.top, copy.height}),
            (std::vector<LONG>{368, 120, 17}));
  EXPECT_EQ(Text(Control("Label2")), "откуда");
  EXPECT_EQ(Text(Control("bakCheckBox")), "создавать bak файлы");
  EXPECT_EQ(Text(Control("bothWaysCheckBox")), "в обе стороны");
  const TBounds both = BoundsOf(Control("bothWaysCheckBox"));
  EXPECT_EQ((std::vector<LONG>{both.left, both.top, both.height}),
            (std::vector<LONG>{368, 152, 17}));

  // The browse buttons show a folder and say what they do; Start shows its caption alone.
  for (const char* button : {"SpeedButton1", "SpeedButton2"}) {
    EXPECT_NE(SendMessageW(Control(button), BM_GETIMAGE, IMAGE_ICON, 0), 0) << button;
  }
  EXPECT_EQ(SendMessageW(Control("SpeedButton3"), BM_GETIMAGE, IMAGE_ICON, 0), 0);
  const HWND tips = TipsOf(form_);
  ASSERT_NE(tips, nullptr) << "the window has no tips";
  EXPECT_EQ(SendMessageW(tips, TTM_GETTOOLCOUNT, 0, 0), 2);
  EXPECT_EQ(TipText(process_.hProcess, tips, Control("SpeedButton1")), "Choose the target folder");
  EXPECT_EQ(TipText(process_.hProcess, tips, Control("SpeedButton2")), "Choose the source folder");
}

// The window is never smaller than the design. Made larger, the fields widen and the browse
// buttons stay at their right ends; the log box grows both ways; the options and Start keep
// their distance from the right edge; the labels stay where they are.
TEST_F(Form1WindowTest, TheWindowIsNoSmallerThanTheDesignAndTheLogGrowsWithIt) {
  const auto outer = [this] {
    RECT r;
    GetWindowRect(form_, &r);
    return std::vector<LONG>{r.left, r.top, r.right - r.left, r.bottom - r.top};
  };
  const auto resize = [this](int width, int height) {
    SetWindowPos(form_, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  };
  RECT design;
  GetClientRect(form_, &design);
  resize(300, 200);
  EXPECT_EQ(outer(), (std::vector<LONG>{219, 121, 615, 541}));
  EXPECT_EQ(Bounds(BoundsOf(Control("SpeedButton3"))), Bounds({368, 192, 113, 22}));

  resize(615 + 200, 541 + 100);
  EXPECT_EQ(Bounds(BoundsOf(Control("D1"))), Bounds({72, 24, 697, 21}));
  EXPECT_EQ(Bounds(BoundsOf(Control("D2"))), Bounds({72, 56, 697, 21}));
  EXPECT_EQ(Bounds(BoundsOf(Control("SpeedButton1"))), Bounds({776, 24, 23, 22}));
  EXPECT_EQ(Bounds(BoundsOf(Control("SpeedButton2"))), Bounds({776, 56, 23, 22}));
  EXPECT_EQ(Bounds(BoundsOf(Control("Memo1"))), Bounds({16, 88, 537, 509}));
  EXPECT_EQ(Bounds(BoundsOf(Control("SpeedButton3"))), Bounds({568, 192, 113, 22}));
  const TBounds label = BoundsOf(Control("Label2")), copy = BoundsOf(Control("copyCheckBox"));
  EXPECT_EQ((std::vector<LONG>{label.left, label.top, copy.left, copy.top}),
            (std::vector<LONG>{24, 56, 568, 120}));

  // Maximised, the log box takes what the screen gives.
  PostMessageW(form_, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  ASSERT_NE(WaitFor([this] { return IsZoomed(form_) ? form_ : nullptr; }, 5), nullptr);
  RECT client;
  ASSERT_NE(WaitFor(
                [&] {
                  GetClientRect(form_, &client);
                  return BoundsOf(Control("Memo1")).width == 337 + (client.right - design.right)
                             ? form_
                             : nullptr;
                },
                5),
            nullptr)
      << "the log box is " << BoundsOf(Control("Memo1")).width << " wide in a client area "
      << client.right << " wide";
  EXPECT_GT(client.right, 800);
}

// Made larger, the window shows each control it moved (the browse buttons, the option boxes,
// Start) as the control paints itself: what the screen shows once the window has settled is
// what it shows once the whole window has been painted anew.
TEST_F(Form1WindowTest, TheControlsAreRedrawnWhereTheyMoveTo) {
  SetCursorPos(0, 0);  // no tip over a control
  // Nothing stands over the window while the screen is read.
  SetWindowPos(form_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  const auto expectPainted = [&](const std::string& after) {
    RECT client;
    GetClientRect(form_, &client);
    // D1 has the focus, and its caret blinks.
    const std::vector<uint32_t> shown = ClientOnScreen(Control("D1"));
    const std::vector<uint32_t> start = PixelsOf(Control("SpeedButton3"), shown, client.right);
    // (A screen that shows nothing would show the same twice.)
    EXPECT_GT(std::set<uint32_t>(start.begin(), start.end()).size(), 2u)
        << "Start shows a plain area after " << after;
    RedrawWindow(form_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    const std::vector<uint32_t> repainted = ClientOnScreen(Control("D1"));
    EXPECT_TRUE(repainted == shown) << "the window was not painted as it is after " << after;
    for (const TControlLayout& control : kForm1Controls) {
      const HWND window = Control(control.name);
      EXPECT_TRUE(PixelsOf(window, repainted, client.right) ==
                  PixelsOf(window, shown, client.right))
          << control.name << " was not painted where it stands after " << after;
    }
  };
  // Larger, then larger again. (A maximise reaches the window as the same change of size; under
  // Wine on an X display without a window manager the screen keeps showing the window at its
  // old size then, so it cannot be looked at there.)
  for (const SIZE grown : {SIZE{200, 100}, SIZE{500, 300}}) {
    const TBounds before = BoundsOf(Control("SpeedButton3"));
    RECT outer;
    GetWindowRect(form_, &outer);
    SetWindowPos(form_, nullptr, 0, 0, 615 + grown.cx, 541 + grown.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    ASSERT_EQ(BoundsOf(Control("SpeedButton3")).left,
              before.left + (615 + grown.cx) - (outer.right - outer.left));
    expectPainted("growing to " + std::to_string(615 + grown.cx) + " × " +
                  std::to_string(541 + grown.cy));
  }
}

// Tab goes through the tab stops in their order, and from the last back to the first: the
// log box too passes the focus on rather than taking the Tab key.
TEST_F(Form1WindowTest, TabGoesThroughTheTabStopsInTheirOrder) {
  std::vector<const TControlLayout*> stops;
  for (const TControlLayout& layout : kForm1Controls) {
    if (layout.tabOrder != kNoTabStop) stops.push_back(&layout);
  }
  std::ranges::sort(stops, {}, &TControlLayout::tabOrder);
  std::vector<std::string> names;
  for (const TControlLayout* stop : stops) names.emplace_back(stop->name);
  EXPECT_EQ(names, (std::vector<std::string>{"D1", "D2", "Memo1", "bakCheckBox", "copyCheckBox",
                                             "bothWaysCheckBox"}));
  ASSERT_NE(WaitFor([&] { return Focus() == Control(stops.front()->name) ? Focus() : nullptr; }),
            nullptr)
      << "the window does not open with the focus on " << stops.front()->name;
  for (size_t i = 1; i <= stops.size(); ++i) {
    const HWND from = Focus();
    const HWND next = Control(stops[i % stops.size()]->name);
    PostMessageW(from, WM_KEYDOWN, VK_TAB, 1);
    PostMessageW(from, WM_KEYUP, VK_TAB, 1 | (3u << 30));
    EXPECT_NE(WaitFor([&] { return Focus() == next ? next : nullptr; }, 5), nullptr)
        << "Tab from " << stops[i - 1]->name << " does not reach " << stops[i % stops.size()]->name;
  }
}

TEST_F(Form1WindowTest, StartRunsTheFoldersAndShowsOneLinePerFile) {
  const fs::path target = temp_.Path() / "target", source = temp_.Path() / "source";
  Build(target, {File("h", kOld), File("e", kNew)});
  Build(source, {File("h", kNew), File("e", kNew), File("n", kOld)});
  SetText(Control("D1"), PathText(target));
  SetText(Control("D2"), PathText(source) + "\\");
  Click(Control("copyCheckBox"));
  // Pressed with the mouse, Start takes no focus: it stays where it was. (The press is let
  // go off the button, which clicks nothing.)
  const HWND focused = Focus();
  ASSERT_NE(focused, nullptr);
  Mouse(Control("SpeedButton3"), WM_LBUTTONDOWN, 2, 2);
  EXPECT_EQ(Focus(), focused);
  Mouse(Control("SpeedButton3"), WM_LBUTTONUP, -20, -20);
  EXPECT_EQ(MemoLines(), std::vector<std::string>{""}) << "a press let go off Start ran";
  RunToTheEnd();

  std::vector<std::string> lines = MemoLines();
  ASSERT_EQ(lines.size(), 3u) << Text(Control("Memo1"));
  EXPECT_EQ(lines[2], "n - copyed");
  lines.pop_back();
  EXPECT_EQ(Sorted(lines), (std::vector<std::string>{"e files equal", "h ------- 1 events added"}));
  EXPECT_EQ(Snapshot(target),
            Describe({File("h", kNew), File("h.bak", kOld), File("e", kNew), File("n", kOld)}));
  // Once a run has ended, the title says so and counts the names that came to each end.
  EXPECT_EQ(Caption(form_),
            "Form1 — done: 1 merged, 1 equal, 1 copied, 0 left alone, 0 not reached");

  // A second run lists the target afresh: the first run's lines are gone. While it goes on,
  // the title is the design's alone.
  Click(Control("SpeedButton3"));
  EXPECT_EQ(Caption(form_), "Form1");
  ASSERT_NE(
      WaitFor([this] { return IsWindowEnabled(Control("SpeedButton3")) ? form_ : nullptr; }, 300),
      nullptr);
  EXPECT_EQ(Sorted(MemoLines()),
            (std::vector<std::string>{"e files equal", "h files equal", "n files equal"}));
  EXPECT_EQ(Caption(form_),
            "Form1 — done: 0 merged, 3 equal, 0 copied, 0 left alone, 0 not reached");
}

// The both-ways box gives the source the target's merged file; left off, the source is only
// read.
TEST_F(Form1WindowTest, TheBothWaysBoxDecidesWhetherTheSourceIsWritten) {
  for (const bool both : {false, true}) {
    SCOPED_TRACE(both ? "both ways" : "one way");
    const std::string suffix = both ? "2" : "1";
    const fs::path target = temp_.Path() / ("target" + suffix),
                   source = temp_.Path() / ("source" + suffix);
    Build(target, {File("h", kOld)});
    Build(source, {File("h", Cat({e1, e2}))});
    SetText(Control("D1"), PathText(target));
    SetText(Control("D2"), PathText(source));
    if (both) Click(Control("bothWaysCheckBox"));
    RunToTheEnd();
    EXPECT_EQ(ReadFile(target / "h"), kNew);
    if (both) {
      EXPECT_EQ(MemoLines(), std::vector<std::string>{"h" + kAdded + ", 1 to the source"});
      EXPECT_EQ(ReadFile(source / "h"), kNew);
    } else {
      EXPECT_EQ(MemoLines(), std::vector<std::string>{"h" + kAdded});
      EXPECT_EQ(ReadFile(source / "h"), Cat({e1, e2}));
    }
  }
}

// Start is the window's default button: Enter starts the run wherever the focus is, in the
// fields, the log box or the option boxes.
TEST_F(Form1WindowTest, EnterStartsTheRunFromAnywhereInTheWindow) {
  const fs::path target = temp_.Path() / "target", source = temp_.Path() / "source";
  const std::vector<std::string> order = {"D1",          "D2",           "Memo1",
                                          "bakCheckBox", "copyCheckBox", "bothWaysCheckBox"};
  // One file a press, each merged by that press's run alone.
  TFolderSpec sources;
  for (size_t i = 0; i < order.size(); ++i) sources.push_back(File("h" + std::to_string(i), kNew));
  Build(source, sources);
  SetText(Control("D1"), PathText(target));
  SetText(Control("D2"), PathText(source));
  ASSERT_NE(WaitFor([&] { return Focus() == Control("D1") ? Focus() : nullptr; }), nullptr);
  for (size_t i = 0; i < order.size(); ++i) {
    SCOPED_TRACE("Enter in " + order[i]);
    const std::string name = "h" + std::to_string(i);
    fs::remove_all(target);
    Build(target, {File(name, kOld)});
    ASSERT_EQ(Focus(), Control(order[i]));
    PostMessageW(Focus(), WM_KEYDOWN, VK_RETURN, 1);
    PostMessageW(Focus(), WM_KEYUP, VK_RETURN, 1 | (3u << 30));
    ASSERT_NE(WaitFor(
                  [&] {
                    return MemoLines() ==
                                       std::vector<std::string>{name + " ------- 1 events added"} &&
                                   IsWindowEnabled(Control("SpeedButton3"))
                               ? form_
                               : nullptr;
                  },
                  30),
              nullptr)
        << "no run: " << Text(Control("Memo1"));
    EXPECT_EQ(ReadFile(target / name), kNew);
    // On to the next control, as the user would go.
    PostMessageW(Focus(), WM_KEYDOWN, VK_TAB, 1);
    PostMessageW(Focus(), WM_KEYUP, VK_TAB, 1 | (3u << 30));
    ASSERT_NE(WaitFor([&] { return Focus() != Control(order[i]) ? Focus() : nullptr; }, 5),
              nullptr);
  }
}

TEST_F(Form1WindowTest, AFailedRunIsReportedOverTheWindowWhichStaysUsable) {
  const fs::path target = temp_.Path() / "target", source = temp_.Path() / "source";
  Build(target, {File("h", kOld)});
  Build(source, {File("h", kNew)});
  // The same folder twice: the run refuses it.
  StartOn(target, target);
  const HWND box = WaitForDialog();
  ASSERT_NE(box, nullptr) << "no message box";
  const std::string message = Text(GetDlgItem(box, 0xFFFF));  // a message box's text
  EXPECT_EQ(message, "The target folder (куда) \"" + PathText(target) +
                         "\" and the source folder (откуда) \"" + PathText(target) +
                         "\" are the same folder");
  Dismiss(box, IDOK);
  EXPECT_EQ(MemoLines(), std::vector<std::string>{""}) << "the same folder was run on";

  // A folder that is not there, or is a file, is refused before the run too, by its field.
  const fs::path missing = temp_.Path() / "missing";
  const fs::path aFile = temp_.Path() / "file";
  WriteFile(aFile, kOld);
  const struct {
    fs::path d1, d2;
    std::string message;
  } refused[] = {
      {missing, source, "The target folder (куда) \"" + PathText(missing) + "\" does not exist"},
      {target, aFile, "The source folder (откуда) \"" + PathText(aFile) + "\" is not a folder"},
  };
  for (const auto& r : refused) {
    StartOn(r.d1, r.d2);
    const HWND refusal = WaitForDialog();
    ASSERT_NE(refusal, nullptr) << "no message box for " << r.message;
    EXPECT_EQ(Text(GetDlgItem(refusal, 0xFFFF)), r.message);
    Dismiss(refusal, IDOK);
    EXPECT_EQ(MemoLines(), std::vector<std::string>{""});
    EXPECT_EQ(ReadFile(target / "h"), kOld);
  }

  SetText(Control("D2"), PathText(source));
  RunToTheEnd();
  EXPECT_EQ(MemoLines(), std::vector<std::string>{"h ------- 1 events added"});
}

// The box names the system's error number first, then what could not be copied where and the
// system's reason; the title says the run ended early.
TEST_F(Form1WindowTest, AFailedBackupCopyShowsTheSystemsErrorNumberAndItsReason) {
  const fs::path target = temp_.Path() / "target", source = temp_.Path() / "source";
  // A name with room for its backup's but not for its saved copy's: the copy of its old
  // content cannot take that name.
  const std::string name(251, 'h');
  Build(target, {File(name, kOld)});
  Build(source, {File(name, kNew)});
  StartOn(target, source);
  const HWND box = WaitForDialog();
  ASSERT_NE(box, nullptr) << "no message box";
  // (Which number and reason the system gives for the name are its own.)
  const std::string text = Text(GetDlgItem(box, 0xFFFF));
  const size_t digits = text.find_first_not_of("0123456789");
  EXPECT_TRUE(digits > 0 && digits != std::string::npos && text[0] != '0' &&
              text.compare(digits, 2, ": ") == 0)
      << text;
  EXPECT_NE(text.find(PathText(target / name)), std::string::npos) << text;
  const std::string notReached = "\n\n1 file was not reached and is as it was.";
  EXPECT_TRUE(text.ends_with(notReached)) << text;
  Dismiss(box, IDOK);
  // A bare name would read as one the source lacks.
  EXPECT_EQ(MemoLines(), std::vector<std::string>{name + " - not reached"});
  EXPECT_EQ(ReadFile(target / name), kOld);
  ASSERT_NE(WaitFor([this] { return IsWindowEnabled(Control("SpeedButton3")) ? form_ : nullptr; }),
            nullptr);
  EXPECT_EQ(Caption(form_),
            "Form1 — ended early: 0 merged, 0 equal, 0 copied, 0 left alone, 1 not reached");
}

// The user's Documents folder is elsewhere than it was, in a folder of the test's own.
class Form1WindowWithDocumentsElsewhereTest : public Form1WindowTest {
 protected:
  void SetUp() override {
    fs::create_directories(Documents());
    personal_ = std::make_unique<TUserSetting>(kUserFolders, L"Personal", REG_EXPAND_SZ,
                                               Utf16FromUtf8(PathText(Documents())));
    Form1WindowTest::SetUp();
  }
  void TearDown() override {
    Form1WindowTest::TearDown();
    personal_.reset();
  }
  fs::path Documents() const { return temp_.Path() / "Dokumente"; }

 private:
  std::unique_ptr<TUserSetting> personal_;
};

// The source folder the window opens with is found in the Documents folder of whoever opens
// it, where the system says that is.
TEST_F(Form1WindowWithDocumentsElsewhereTest, TheSourceFolderIsBelowTheOpeningUsersDocuments) {
  std::string setting(kDefaultSourceFolder);
  if (PathFrom(setting).is_absolute()) GTEST_SKIP() << "the build names a whole source folder";
  std::ranges::replace(setting, '/', '\\');
  EXPECT_EQ(Text(Control("D2")), PathText(Documents()) + "\\" + setting);
}

class Form1WindowAt144DpiTest : public Form1WindowTest {
 protected:
  void SetUp() override {
    dpi_ = std::make_unique<TUserSetting>(kDesktopSettings, L"LogPixels", 144);
    Form1WindowTest::SetUp();
  }
  void TearDown() override {
    Form1WindowTest::TearDown();
    dpi_.reset();
  }

 private:
  std::unique_ptr<TUserSetting> dpi_;
};

// On a screen of 144 dots per inch the window is the design scaled by one and a half, font
// included, and every caption still fits its control.
TEST_F(Form1WindowAt144DpiTest, EveryControlIsScaledByOneAndAHalfAndNoCaptionIsCut) {
  RECT outer;
  GetWindowRect(form_, &outer);
  EXPECT_EQ((std::vector<LONG>{outer.left, outer.top, outer.right - outer.left,
                               outer.bottom - outer.top}),
            (std::vector<LONG>{329, 182, 923, 812}));
  ExpectTheDesignAt(144);
  // Written out: 1.5 times the design's, halves rounded up.
  EXPECT_EQ(Bounds(BoundsOf(Control("D1"))), Bounds({108, 36, 746, 32}));
  EXPECT_EQ(Bounds(BoundsOf(Control("Memo1"))), Bounds({24, 132, 506, 614}));
  EXPECT_EQ(Bounds(BoundsOf(Control("SpeedButton3"))), Bounds({552, 288, 170, 33}));
  // Never smaller than the design, scaled.
  SetWindowPos(form_, nullptr, 0, 0, 615, 541, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  GetWindowRect(form_, &outer);
  EXPECT_EQ((std::vector<LONG>{outer.right - outer.left, outer.bottom - outer.top}),
            (std::vector<LONG>{923, 812}));
}

// `count` history files that differ between `target` and `source`.
void BuildDifferingFolders(const fs::path& target, const fs::path& source, int count) {
  fs::create_directories(target);
  fs::create_directories(source);
  for (int i = 0; i < count; ++i) {
    WriteFile(target / ("h" + std::to_string(i)), kOld);
    WriteFile(source / ("h" + std::to_string(i)), kNew);
  }
}

// A run of well over ten seconds goes on beside the window: all along the window answers the
// system within a second (so the system never takes it for hung), paints, and moves; the log
// box shows the lines as they change; Start and the fields take no input, and a press of
// Start that reaches the button starts no second run.
TEST_F(Form1WindowTest, TheWindowStaysAliveAndTakesNoInputDuringALongRun) {
  using Clock = std::chrono::steady_clock;
  // How long a file takes here decides how many make a long run.
  const fs::path probeTarget = temp_.Path() / "probe-target",
                 probeSource = temp_.Path() / "probe-source";
  constexpr int kProbeFiles = 100;
  BuildDifferingFolders(probeTarget, probeSource, kProbeFiles);
  SetText(Control("D1"), PathText(probeTarget));
  SetText(Control("D2"), PathText(probeSource));
  Click(Control("bakCheckBox"));  // no backups: less to clean up
  const auto probeStart = Clock::now();
  RunToTheEnd();
  // Timed by its lines, which do not depend on the window's input coming back.
  ASSERT_NE(WaitFor(
                [this] {
                  return CountEnding(MemoLines(), " ------- 1 events added") == kProbeFiles
                             ? form_
                             : nullptr;
                },
                300),
            nullptr);
  const auto perFile = (Clock::now() - probeStart) / kProbeFiles;
  int files = static_cast<int>(std::clamp<long long>(
      std::chrono::seconds(12) / std::max(perFile, Clock::duration(1)), kProbeFiles, 20000));
  // A probe timed while the machine was busier than during the run sizes the run too short
  // to show anything: the run is then made again with more files, as often as that takes.
  for (int attempt = 0;; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt) + ", " + std::to_string(files) + " files");
    const std::string suffix = std::to_string(attempt);
    const fs::path target = temp_.Path() / ("target" + suffix),
                   source = temp_.Path() / ("source" + suffix);
    BuildDifferingFolders(target, source, files);
    SetText(Control("D1"), PathText(target));
    SetText(Control("D2"), PathText(source));
    const std::vector<std::string> names = ListedNames(target);
    const HWND start = Control("SpeedButton3"), memo = Control("Memo1");
    const auto runStart = Clock::now();
    Click(start);
    EXPECT_LT(Clock::now() - runStart, std::chrono::seconds(1)) << "Start held the window";
    ASSERT_FALSE(IsWindowEnabled(start));

    std::set<size_t> mergedSeen;
    std::set<std::string> titles;
    int moves = 0;
    while (!IsWindowEnabled(start)) {
      const auto asked = Clock::now();
      DWORD_PTR result = 0;
      EXPECT_NE(
          SendMessageTimeoutW(form_, WM_NULL, 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK, 1000, &result),
          0)
          << "no answer within a second";
      EXPECT_LT(Clock::now() - asked, std::chrono::seconds(1));
      EXPECT_FALSE(IsHungAppWindow(form_));
      // A paint asked for is done.
      InvalidateRect(memo, nullptr, TRUE);
      EXPECT_NE(WaitFor([memo] { return GetUpdateRect(memo, nullptr, FALSE) ? nullptr : memo; }, 1),
                nullptr)
          << "the log box does not paint";
      // The window follows a move.
      RECT before;
      GetWindowRect(form_, &before);
      const int dx = (moves++ % 2 == 0) ? 10 : -10;
      SetWindowPos(form_, nullptr, before.left + dx, before.top, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_ASYNCWINDOWPOS);
      EXPECT_NE(WaitFor(
                    [&] {
                      RECT now;
                      GetWindowRect(form_, &now);
                      return now.left == before.left + dx ? form_ : nullptr;
                    },
                    1),
                nullptr)
          << "the window does not move";
      const size_t merged = CountEnding(MemoLines(), " ------- 1 events added");
      mergedSeen.insert(merged);
      titles.insert(Caption(form_));
      // While the run is far from its end (a press handled after it would be a press between
      // runs), Start and the fields take nothing, and a press that reaches the button itself
      // (it tells the window of the click) starts nothing.
      if (merged < static_cast<size_t>(files) / 2) {
        EXPECT_FALSE(IsWindowEnabled(Control("D1")));
        EXPECT_FALSE(IsWindowEnabled(Control("copyCheckBox")));
        Click(start);
        Mouse(start, WM_LBUTTONDOWN, 2, 2);
        Mouse(start, WM_LBUTTONUP, 2, 2);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    const auto runTime = Clock::now() - runStart;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(IsWindowEnabled(start));
    // Every file's line, each in its place, however the lines reached the log box.
    std::vector<std::string> expected;
    for (const std::string& name : names) expected.push_back(name + " ------- 1 events added");
    ASSERT_EQ(expected.size(), static_cast<size_t>(files));
    const std::vector<std::string> lines = MemoLines();
    EXPECT_EQ(lines.size(), expected.size());
    for (size_t i = 0; i < std::min(lines.size(), expected.size()); ++i) {
      if (lines[i] != expected[i]) {
        ADD_FAILURE() << "line " << i << " of " << files << " is \"" << lines[i] << "\", not \""
                      << expected[i] << "\"";
        break;
      }
    }
    EXPECT_EQ(Text(Control("D1")), PathText(target));
    std::cout << files << " files: " << std::chrono::duration<double>(runTime).count()
              << " s in the window\n";
    if (runTime >= std::chrono::seconds(10)) {
      // Over the long run the lines showed it going on (how often a run too short to count
      // was looked at says nothing). That it was one run the count of merged lines shows: a
      // second would have found every file equal.
      EXPECT_GE(mergedSeen.size(), 10u);
      // The title told how far the run had come as it went on.
      const std::string counted = " of " + std::to_string(files) + " files, ";
      const size_t progressTitles =
          static_cast<size_t>(std::ranges::count_if(titles, [&counted](const std::string& title) {
            return title.starts_with("Form1 — ") && title.find("% ") != std::string::npos &&
                   title.find(counted) != std::string::npos;
          }));
      EXPECT_GE(progressTitles, 5u) << *titles.begin();
      break;
    }
    ASSERT_LT(attempt, 3) << "no run lasted ten seconds";
    files *= 2;
  }
}

// A run that finds a target half rewritten by a run that stopped puts it back from its saved
// copy before it merges it; a box tells so once the run is done.
TEST_F(Form1WindowTest, ARestoredTargetIsToldOnceTheRunIsDone) {
  const fs::path target = temp_.Path() / "target", source = temp_.Path() / "source";
  Build(target, {File("h", Cat({e1})), File("h.merging", kOld)});
  Build(source, {File("h", kNew)});
  StartOn(target, source);
  const HWND box = WaitForDialog();
  ASSERT_NE(box, nullptr) << "no message box";
  const std::string text = Text(GetDlgItem(box, 0xFFFF));
  EXPECT_NE(text.find(PathText(target / "h") + "\" was restored from its saved copy"),
            std::string::npos)
      << text;
  Dismiss(box, IDOK);
  ASSERT_NE(WaitFor([this] { return IsWindowEnabled(Control("SpeedButton3")) ? form_ : nullptr; }),
            nullptr);
  EXPECT_EQ(MemoLines(), std::vector<std::string>{"h" + kAdded});
  EXPECT_EQ(ReadFile(target / "h"), kNew);
  EXPECT_EQ(Caption(form_),
            "Form1 — done: 1 merged, 0 equal, 0 copied, 0 left alone, 0 not reached");
}

// Closing the window during a run stops it after the file at hand: the title says it is
// stopping, no box tells of the stop, the program ends once the run has, and the files it did
// not reach are as they were, with nothing beside them.
TEST_F(Form1WindowTest, ClosingTheWindowStopsTheRunAfterTheFileAtHand) {
  const fs::path target = temp_.Path() / "target", source = temp_.Path() / "source";
  constexpr int kFiles = 3000;
  BuildDifferingFolders(target, source, kFiles);
  SetText(Control("D1"), PathText(target));
  SetText(Control("D2"), PathText(source));
  Click(Control("SpeedButton3"));
  ASSERT_NE(WaitFor([this] { return CountEnding(MemoLines(), kAdded) > 0 ? form_ : nullptr; }, 60),
            nullptr);
  DWORD_PTR result = 0;
  SendMessageTimeoutW(form_, WM_CLOSE, 0, 0, SMTO_ABORTIFHUNG, 10000, &result);
  EXPECT_EQ(Caption(form_), "Form1 — stopping after the file at hand");
  ASSERT_EQ(WaitForSingleObject(process_.hProcess, 120000), WAIT_OBJECT_0)
      << "the window did not close";
  form_ = nullptr;
  int merged = 0;
  for (int i = 0; i < kFiles; ++i) {
    const fs::path name = target / ("h" + std::to_string(i));
    EXPECT_FALSE(fs::exists(fs::path(name) += ".merging")) << PathText(name);
    const Bytes bytes = ReadFile(name);
    EXPECT_TRUE(bytes == kOld || bytes == kNew) << PathText(name);
    merged += bytes == kNew;
  }
  EXPECT_GT(merged, 0);
  EXPECT_LT(merged, kFiles / 2);
}

// The run takes an empty field for the current folder: the window asks once, naming it, and
// runs on it only when the user says yes.
class Form1WindowInAFolderTest : public Form1WindowTest {
 protected:
  void SetUp() override {
    fs::create_directories(Current());
    wchar_t before[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, before);
    before_ = before;
    // The program starts in the test's current folder.
    ASSERT_TRUE(SetCurrentDirectoryW(Current().wstring().c_str()));
    Form1WindowTest::SetUp();
  }
  void TearDown() override {
    Form1WindowTest::TearDown();
    SetCurrentDirectoryW(before_.c_str());
  }
  fs::path Current() const { return temp_.Path() / "current"; }

 private:
  std::wstring before_;
};

TEST_F(Form1WindowInAFolderTest, AnEmptyFieldAsksWhetherToRunOnTheCurrentFolder) {
  const fs::path source = temp_.Path() / "source";
  Build(Current(), {File("h", kOld)});
  Build(source, {File("h", kNew)});
  SetText(Control("D1"), "");
  SetText(Control("D2"), PathText(source));
  for (const int answer : {IDNO, IDYES}) {
    SCOPED_TRACE(answer == IDYES ? "yes" : "no");
    PostMessageW(Control("SpeedButton3"), BM_CLICK, 0, 0);
    const HWND box = WaitForDialog();
    ASSERT_NE(box, nullptr) << "no question";
    EXPECT_NE(GetDlgItem(box, IDYES), nullptr);
    EXPECT_NE(GetDlgItem(box, IDNO), nullptr);
    const std::string text = Text(GetDlgItem(box, 0xFFFF));
    EXPECT_TRUE(text.starts_with("The target folder (куда) is empty")) << text;
    EXPECT_NE(text.find("\"" + PathText(Current()) + "\""), std::string::npos) << text;
    Dismiss(box, answer);
    // The run, once the box has gone, begins as Start's handler goes on: its end is told by
    // its line.
    if (answer == IDYES) {
      ASSERT_NE(WaitFor(
                    [this] {
                      return MemoLines() == std::vector<std::string>{"h" + kAdded} &&
                                     IsWindowEnabled(Control("SpeedButton3"))
                                 ? form_
                                 : nullptr;
                    },
                    60),
                nullptr)
          << Text(Control("Memo1"));
    }
    if (answer == IDNO) {
      EXPECT_EQ(MemoLines(), std::vector<std::string>{""});
      EXPECT_EQ(ReadFile(Current() / "h"), kOld);
    } else {
      EXPECT_EQ(ReadFile(Current() / "h"), kNew);
      EXPECT_EQ(MemoLines(), std::vector<std::string>{"h" + kAdded});
    }
  }
  EXPECT_EQ(WaitFor([this] { return FindTopLevel(process_.dwProcessId, L"#32770", form_); }, 2),
            nullptr)
      << "asked again";
}

// Cancelling the picker changes nothing: a field keeps what it held, a folder there or not
// (a path typed or pasted), or nothing.
TEST_F(Form1WindowTest, CancellingTheFolderPickerLeavesItsFieldAsItWas) {
  const fs::path folder = temp_.Path() / "folder";
  fs::create_directories(folder);
  for (const auto& [button, field] : {std::pair("SpeedButton1", "D1"), {"SpeedButton2", "D2"}}) {
    for (const std::string& text :
         {PathText(folder), PathText(temp_.Path() / "typed"), std::string()}) {
      SCOPED_TRACE(std::string(button) + " on \"" + text + "\"");
      SetText(Control(field), text);
      PostMessageW(Control(button), BM_CLICK, 0, 0);
      const HWND picker = WaitForDialog();
      ASSERT_NE(picker, nullptr) << "no folder picker";
      EXPECT_EQ(Caption(picker), kBrowseForFolderTitle);
      Dismiss(picker, IDCANCEL);
      EXPECT_EQ(Text(Control(field)), text);
    }
  }
}

struct TChildSearch {
  const char* type;
  HWND found;
};

BOOL CALLBACK MatchChild(HWND child, LPARAM context) {
  auto& search = *reinterpret_cast<TChildSearch*>(context);
  if (ClassOf(child) != search.type || !IsWindowVisible(child)) return TRUE;
  search.found = child;
  return FALSE;
}

// The first shown window of the class among `dialog`'s.
HWND ChildOf(HWND dialog, const char* type) {
  TChildSearch search = {type, nullptr};
  EnumChildWindows(dialog, MatchChild, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The picker opens at the folder the field names: a name typed in it is of a folder there, and
// confirming it sets the field. A whole path typed is that folder.
TEST_F(Form1WindowTest, ThePickerOpensAtTheFieldsFolderAndConfirmingSetsTheField) {
  const fs::path one = temp_.Path() / "one", other = temp_.Path() / "other",
                 elsewhere = temp_.Path() / "elsewhere";
  // Each holds one folder, so that the picker shows it is ready by listing one item.
  for (const fs::path& folder : {one, other, elsewhere}) fs::create_directories(folder / "sub");
  for (const auto& [button, field] : {std::pair("SpeedButton1", "D1"), {"SpeedButton2", "D2"}}) {
    const struct {
      fs::path named;
      std::string typed;
      fs::path picked;
    } cases[] = {{one, "sub", one / "sub"},
                 {other, "sub", other / "sub"},
                 {one, PathText(elsewhere), elsewhere}};
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(button) + " on " + PathText(c.named) + ", typed " + c.typed);
      SetText(Control(field), PathText(c.named));
      PostMessageW(Control(button), BM_CLICK, 0, 0);
      const HWND picker = WaitForDialog();
      ASSERT_NE(picker, nullptr) << "no folder picker";
      EXPECT_EQ(Caption(picker), kBrowseForFolderTitle);
      ASSERT_NE(WaitFor([picker] {
                  const HWND list = ChildOf(picker, "SysListView32");
                  return list != nullptr && SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) == 1
                             ? list
                             : nullptr;
                }),
                nullptr)
          << "the picker does not show the folder's one folder";
      // The box where a folder's name or path is typed.
      const HWND name = ChildOf(picker, "Edit");
      ASSERT_NE(name, nullptr) << "the picker has no box for a name";
      SetText(name, c.typed);
      Dismiss(picker, IDOK);
      EXPECT_EQ(Text(Control(field)), PathText(c.picked));
    }
  }
}

}  // namespace
