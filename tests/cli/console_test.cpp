// korva-sync.exe writing its lines to a console: they must show there as the characters they
// are, whatever the console's code page, and a run that finished must end with 0.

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

TEST(Console, ShowsTheLinesAsTheirCharacters) {
  TTempFolder temp;
  const std::string name = "\xd0\xb8\xd1\x81\xd1\x82\xd0\xbe\xd1\x80\xd0\xb8\xd1\x8f";  // история
  Build(temp.Path() / "target", {File(name, kOld)});
  Build(temp.Path() / "source", {File(name, kNew)});

  FreeConsole();
  ASSERT_TRUE(AllocConsole()) << GetLastError();
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const HANDLE console =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  &inherited, OPEN_EXISTING, 0, nullptr);
  const HANDLE nowhere =
      CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, 0, &inherited, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(console, INVALID_HANDLE_VALUE);
  // stdout is the console; stderr, where a progress line would go, is not.
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nowhere;
  startup.hStdOutput = console;
  startup.hStdError = nowhere;
  std::wstring command = Quoted(KorvaSyncPath()) + L" " +
                         Quoted((temp.Path() / "target").wstring()) + L" " +
                         Quoted((temp.Path() / "source").wstring());
  PROCESS_INFORMATION process;
  ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                             &startup, &process))
      << GetLastError();
  WaitForSingleObject(process.hProcess, 60000);
  DWORD status = 99;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);

  EXPECT_EQ(status, 0u);
  EXPECT_EQ(ConsoleRow(console, 0),
            L"\x0438\x0441\x0442\x043e\x0440\x0438\x044f ------- 1 events added");
  EXPECT_EQ(ConsoleRow(console, 1), L"");
  CloseHandle(nowhere);
  CloseHandle(console);
  FreeConsole();
}

}  // namespace
