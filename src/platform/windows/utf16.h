#pragma once

#include <string>

// Text is UTF-8 inside the program and UTF-16 at the Windows API, so file names and captions
// survive whatever ANSI code page the system runs with.
std::wstring Utf16FromUtf8(const std::string& text);
std::string Utf8FromUtf16(const std::wstring& text);
