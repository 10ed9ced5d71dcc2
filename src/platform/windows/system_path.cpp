#include "system_path.h"

#include <windows.h>

#include "utf16.h"

namespace {

bool StartsWith(const std::wstring& text, const wchar_t* prefix) {
  return text.rfind(prefix, 0) == 0;
}

// The folder made full by the system's rules; empty when the system cannot.
std::wstring FullFolder(const std::wstring& folder) {
  const wchar_t* text = folder.empty() ? L"." : folder.c_str();
  DWORD size = GetFullPathNameW(text, 0, nullptr, nullptr);
  if (size == 0) return {};
  std::wstring full(size, L'\0');
  size = GetFullPathNameW(text, size, full.data(), nullptr);
  if (size == 0 || size >= full.size()) return {};
  full.resize(size);
  if (full.back() != L'\\') full += L'\\';
  return full;
}

}  // namespace

std::wstring SystemPath(const std::string& path) {
  const std::wstring wide = Utf16FromUtf8(path);
  if (StartsWith(wide, L"\\\\?\\") || StartsWith(wide, L"\\\\.\\")) return wide;
  size_t nameAt = wide.find_last_of(L"\\/");
  if (nameAt != std::wstring::npos) {
    ++nameAt;
  } else {
    // "C:name" names a file in drive C's current folder.
    nameAt = wide.size() >= 2 && wide[1] == L':' ? 2 : 0;
  }
  const std::wstring folder = FullFolder(wide.substr(0, nameAt));
  // What the system cannot make full it reports itself when the path is used.
  if (folder.empty()) return wide;
  const std::wstring full = folder + wide.substr(nameAt);
  if (StartsWith(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);  // \\server\share\...
  if (full.size() >= 3 && full[1] == L':' && full[2] == L'\\') return L"\\\\?\\" + full;
  return full;
}
