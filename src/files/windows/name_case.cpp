#include "files/name_case.h"

#include <windows.h>

#include <stdexcept>

#include "platform/windows/utf16.h"

namespace {

// Text that survives the round trip through UTF-16 unchanged: every name a Windows listing
// gives is such text.
bool IsUtf8(const std::string& name) {
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(),
                             static_cast<int>(name.size()), nullptr, 0) > 0;
}

bool IsSurrogate(wchar_t unit) {
  return unit >= 0xD800 && unit <= 0xDFFF;
}

// Maps `units` to upper case in place. LCMapStringEx's uppercasing without
// LCMAP_LINGUISTIC_CASING uses the file system's table, the one the ordinal comparison uses.
void UpperCase(wchar_t* units, int count) {
  if (count == 0) return;
  if (LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, units, count, units, count, nullptr,
                    nullptr, 0) != count) {
    throw std::runtime_error("Cannot fold the letter case of a file name");
  }
}

}  // namespace

// Windows matches file names by its ordinal case-insensitive comparison (CompareStringOrdinal
// with bIgnoreCase). It maps each UTF-16 unit to upper case by itself, so a character written
// as two surrogate units keeps its case there. The units between surrogates are mapped, and
// the surrogates are left alone.
std::string FoldNameCase(const std::string& name) {
  if (!IsUtf8(name)) {
    // No Windows name is such bytes; its ASCII letters are folded, the rest kept.
    std::string key = name;
    for (char& c : key) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return key;
  }
  std::wstring units = Utf16FromUtf8(name);
  size_t start = 0;
  for (size_t i = 0; i <= units.size(); ++i) {
    if (i < units.size() && !IsSurrogate(units[i])) continue;
    UpperCase(units.data() + start, static_cast<int>(i - start));
    start = i + 1;
  }
  return Utf8FromUtf16(units);
}
