// The paths the Windows layers hand to the system: full, with the `\\?\` prefix, the folder
// made full by the system's own rules and the name kept exactly as given. Shares cannot be
// reached in the test suite, so their form is checked here.

#include "platform/windows/system_path.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>

namespace {

std::wstring CurrentFolder() {
  return std::filesystem::current_path().wstring();
}

TEST(SystemPath, IsFullPrefixedAndKeepsTheNameAsGiven) {
  const std::wstring here = CurrentFolder();
  const std::wstring drive = here.substr(0, 2);  // the current folder's drive, "C:"
  struct TCase {
    std::string given;
    std::wstring expected;
  };
  const TCase cases[] = {
      {"C:\\a\\b", L"\\\\?\\C:\\a\\b"},
      {"C:\\a\\abc ", L"\\\\?\\C:\\a\\abc "},
      {"C:\\a\\abc.", L"\\\\?\\C:\\a\\abc."},
      {"C:\\a\\CON", L"\\\\?\\C:\\a\\CON"},
      {"C:/a/nul", L"\\\\?\\C:\\a\\nul"},
      {"C:\\a\\..\\b\\.\\x", L"\\\\?\\C:\\b\\x"},
      {"C:\\a\\*", L"\\\\?\\C:\\a\\*"},
      {"\\\\server\\share\\history\\x ", L"\\\\?\\UNC\\server\\share\\history\\x "},
      {"//server/share/x", L"\\\\?\\UNC\\server\\share\\x"},
      {"\\\\?\\C:\\as is\\", L"\\\\?\\C:\\as is\\"},
      // Relative and empty folder texts are taken from the current folder.
      {"x ", L"\\\\?\\" + here + L"\\x "},
      {"sub\\CON", L"\\\\?\\" + here + L"\\sub\\CON"},
      {".\\x", L"\\\\?\\" + here + L"\\x"},
      {"\\top\\x", L"\\\\?\\" + drive + L"\\top\\x"},
      {"\xd0\xb8\\\xd1\x81", L"\\\\?\\" + here + L"\\\x0438\\\x0441"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(SystemPath(c.given), c.expected) << c.given;
  }
}

}  // namespace
