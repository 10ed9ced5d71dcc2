// korva-sync.exe writing its lines to a console: they must show there as the characters they
// are, whatever the console's code page, a list of records must fit its width, and a run that
// finished must end with 0.

#include <gtest/gtest.h>
#include <windows.h>

#include "support/folder_builder.h"
#include "support/sample_conversation.h"

namespace {

using namespace testing_conversation;
using namespace testing_folders;

// The program beside this test program: the build's path of it is one of the build machine.
std::wstring KorvaSyncPath() {
  wchar_t self[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  return (fs::path(std::wstring(self, length)).parent_path() / KORVA_SYNC_PATH).wstring();
}

std::wstring Quoted(const std::wstring& text) {
  return L"\"" + text + L"\"";
}

// The text of the console's row `row`, without the spaces that fill it.
std::wstring ConsoleRow(HANDLE console, SHORT row) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(console, &info)) return L"(no console)";
  std::wstring text(static_cast<size_t>(info.dwSize.X), L' ');
  DWORD got = 0;
  ReadConsoleOutputCharacterW(console, text.data(), static_cast<DWORD>(text.size()), COORD{0, row},
                              &got);
  text.resize(got);
  while (!text.empty() && text.back() == L' ') text.pop_back();
  return text;
}

// A console of the test's own, which a program started with StartInConsole writes its
// stdout to.
class Console : public ::testing::Test {
 protected:
  void SetUp() override {
    FreeConsole();
    ASSERT_TRUE(AllocConsole()) << GetLastError();
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    console_ =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherited, OPEN_EXISTING, 0, nullptr);
    nowhere_ =
        CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, 0, &inherited, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(console_, INVALID_HANDLE_VALUE);
  }
  void TearDown() override {
    CloseHandle(nowhere_);
    CloseHandle(console_);
    FreeConsole();
  }

  // Runs korva-sync.exe with `arguments` in `folder` (or this program's own), stdout the
  // console and stderr, where a progress line would go, not, unless `stderrToo`; returns its
  // exit status.
  DWORD RunInConsole(const std::wstring& arguments, bool stderrToo = false,
                     const fs::path& folder = {}) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nowhere_;
    startup.hStdOutput = console_;
    startup.hStdError = stderrToo ? console_ : nowhere_;
    std::wstring command = Quoted(KorvaSyncPath()) + L" " + arguments;
    PROCESS_INFORMATION process;
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &startup, &process)) {
      ADD_FAILURE() << GetLastError();
      return 99;
    }
    WaitForSingleObject(process.hProcess, 60000);
    DWORD status = 99;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return status;
  }

  HANDLE console_ = INVALID_HANDLE_VALUE;
  HANDLE nowhere_ = INVALID_HANDLE_VALUE;
};

TEST_F(Console, ShowsTheLinesAsTheirCharacters) {
  TTempFolder temp;
  const std::string name = "\xd0\xb8\xd1\x81\xd1\x82\xd0\xbe\xd1\x80\xd0\xb8\xd1\x8f";  // история
  Build(temp.Path() / "target", {File(name, kOld)});
  Build(temp.Path() / "source", {File(name, kNew)});
  const DWORD status = RunInConsole(Quoted((temp.Path() / "target").wstring()) + L" " +
                                    Quoted((temp.Path() / "source").wstring()));
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(ConsoleRow(console_, 0),
            L"\x0438\x0441\x0442\x043e\x0440\x0438\x044f ------- 1 events added");
  EXPECT_EQ(ConsoleRow(console_, 1), L"");
}

// A message on stderr reaches the console in one piece: its characters outside ASCII show as
// they are, not as the bytes of their UTF-8 one at a time. (The folder is named from the
// program's current folder, so that the message fits one row.)
TEST_F(Console, AnErrorShowsItsCharactersAsTheyAre) {
  TTempFolder temp;
  Build(temp.Path() / "source", {File("h", kNew)});
  const std::wstring missing = L"\x0438\x0441\x0442\x043e\x0440\x0438\x044f";  // история
  const DWORD status = RunInConsole(missing + L" source", true, temp.Path());
  EXPECT_EQ(status, 2u);
  EXPECT_EQ(ConsoleRow(console_, 0), L"korva-sync: TARGET '" + missing + L"' does not exist");
  EXPECT_EQ(ConsoleRow(console_, 1), L"");
}

// A dry run's list of records is cut short of the console's width: a character in its last
// column would move the cursor on by itself, and the line end would leave an empty row.
TEST_F(Console, ADryRunListIsCutToTheConsole) {
  TTempFolder temp;
  Build(temp.Path() / "target", {File("h", kOld)});
  Build(temp.Path() / "source",
        {File("h", Cat({kOld, testing_history::Event(1, 7, 9.0, "", std::string(300, 'x'))}))});
  CONSOLE_SCREEN_BUFFER_INFO info;
  ASSERT_TRUE(GetConsoleScreenBufferInfo(console_, &info));
  const size_t width = static_cast<size_t>(info.srWindow.Right - info.srWindow.Left + 1);
  const DWORD status =
      RunInConsole(L"--dry-run --list " + Quoted((temp.Path() / "target").wstring()) + L" " +
                   Quoted((temp.Path() / "source").wstring()));
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(ConsoleRow(console_, 0), L"h ------- 1 events added");
  const std::wstring record = ConsoleRow(console_, 1);
  EXPECT_EQ(record.size(), width - 1) << std::string(record.begin(), record.end());
  EXPECT_EQ(record.rfind(L"  9  who 7  kind 1  325 bytes  xxx", 0), 0u);
  EXPECT_EQ(ConsoleRow(console_, 2), L"");
}

}  // namespace
