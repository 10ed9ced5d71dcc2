/*
 * Converts text with two system calls each way, the first measuring the result and the second
 * filling a string of exactly that size.
 */
#include "utf16.h"

#include <windows.h>

#include <limits>
#include <stdexcept>

namespace {

int CheckedLength(size_t length) {
  if (length > static_cast<size_t>(std::numeric_limits<int>::max())) {
    throw std::length_error("text too long to convert");
  }
  return static_cast<int>(length);
}

}  // namespace

std::wstring Utf16FromUtf8(const std::string& text) {
  // The system call fails on a length of zero, so empty text is answered here.
  if (text.empty()) return {};
  const int length = CheckedLength(text.size());
  // With an explicit length no terminator is counted: the two bytes of "é" give 1.
  const int wide = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  std::wstring out(static_cast<size_t>(wide), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), length, out.data(), wide);
  return out;
}

std::string Utf8FromUtf16(const std::wstring& text) {
  if (text.empty()) return {};
  const int length = CheckedLength(text.size());
  const int narrow =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(narrow), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), length, out.data(), narrow, nullptr, nullptr);
  return out;
}
