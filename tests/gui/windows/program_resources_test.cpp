// What Windows reads from the programs before it runs them: their application manifest and
// their version information, read back from the built files as the system reads them.

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/windows/utf16.h"

namespace {

namespace fs = std::filesystem;

fs::path ProgramPath(const char* name) {
  wchar_t self[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  return fs::path(std::wstring(self, length)).parent_path() / name;
}

// The program's manifest, the resource the loader reads: 1 of type 24 (RT_MANIFEST, which
// the headers give only as a narrow string).
std::string ManifestOf(const fs::path& program) {
  const HMODULE module = LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (module == nullptr) return {};
  std::string manifest;
  if (const HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24))) {
    const auto* bytes = static_cast<const char*>(LockResource(LoadResource(module, found)));
    manifest.assign(bytes, SizeofResource(module, found));
  }
  FreeLibrary(module);
  return manifest;
}

struct TVersion {
  std::string fixed;  // the numeric file version, as "major.minor.patch.build"
  std::string product;
  std::string originalName;
  std::string company;
  std::string copyright;
};

TVersion VersionOf(const fs::path& program) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(program.c_str(), &ignored);
  std::vector<unsigned char> info(size);
  if (size == 0 || !GetFileVersionInfoW(program.c_str(), 0, size, info.data())) return {};
  TVersion version;
  void* value = nullptr;
  UINT length = 0;
  if (VerQueryValueW(info.data(), L"\\", &value, &length) && length >= sizeof(VS_FIXEDFILEINFO)) {
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    version.fixed = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                    std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                    std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." +
                    std::to_string(LOWORD(fixed->dwFileVersionLS));
  }
  const auto text = [&](const wchar_t* name) {
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    if (!VerQueryValueW(info.data(), path.c_str(), &value, &length) || length == 0)
      return std::string();
    return Utf8FromUtf16(std::wstring(static_cast<const wchar_t*>(value), length - 1));
  };
  version.product = text(L"ProductVersion");
  version.originalName = text(L"OriginalFilename");
  version.company = text(L"CompanyName");
  version.copyright = text(L"LegalCopyright");
  return version;
}

class ProgramResourcesTest : public ::testing::TestWithParam<const char*> {};

TEST_P(ProgramResourcesTest, TheManifestAsksForWhatTheProgramNeeds) {
  const std::string manifest = ManifestOf(ProgramPath(GetParam()));
  ASSERT_FALSE(manifest.empty()) << "no manifest in " << GetParam();
  for (const char* wanted : {
           // the user's own rights, so writes into a protected folder are not redirected
           R"(level="asInvoker")",
           // the system's visual styles
           R"(name="Microsoft.Windows.Common-Controls" version="6.0.0.0")",
           // scaled by the program itself to each monitor, never stretched by the system
           ">true/pm</dpiAware>",
           ">PerMonitorV2, PerMonitor</dpiAwareness>",
           ">true</longPathAware>",
           // Windows 7, and 10 and 11
           "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",
           "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",
       }) {
    EXPECT_NE(manifest.find(wanted), std::string::npos) << wanted << "\n" << manifest;
  }
}

TEST_P(ProgramResourcesTest, TheVersionIsTheProjects) {
  const TVersion version = VersionOf(ProgramPath(GetParam()));
  EXPECT_EQ(version.fixed, KORVA_VERSION ".0");
  EXPECT_EQ(version.product, KORVA_VERSION);
  EXPECT_EQ(version.originalName, GetParam());
  // Who holds the program's copyright and on what terms, as its Properties dialog shows them.
  EXPECT_EQ(version.company, "Korva developers");
  EXPECT_NE(version.copyright.find("Copyright (c) "), std::string::npos) << version.copyright;
  EXPECT_NE(version.copyright.find(" Korva developers. MIT licence."), std::string::npos)
      << version.copyright;
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramResourcesTest,
                         ::testing::Values(KORVA_EXE_NAME, KORVA_SYNC_EXE_NAME),
                         [](const auto& test) {
                           return std::string(test.param) == KORVA_EXE_NAME ? "Window" : "Sync";
                         });

// The window's program shows its own icon.
TEST(ProgramIconTest, TheWindowsProgramHasItsIcon) {
  const HMODULE module =
      LoadLibraryExW(ProgramPath(KORVA_EXE_NAME).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr);
  EXPECT_NE(FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14)),
            nullptr);  // RT_GROUP_ICON
  FreeLibrary(module);
}

}  // namespace
