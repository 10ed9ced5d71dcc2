/*
 * Turns a Windows error code into one line of UTF-8 text.
 */
#include "system_message.h"

#include <windows.h>

#include "utf16.h"

std::string SystemMessage(unsigned long error) {
  wchar_t* text = nullptr;
  // Without FORMAT_MESSAGE_IGNORE_INSERTS, a text containing %1 would need arguments that are not
  // passed here.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (length == 0) return "system error " + std::to_string(error);
  std::wstring message(text, length);
  // The system allocated the buffer; `message` holds its own copy by now.
  LocalFree(text);
  while (!message.empty() &&
         (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' ')) {
    message.pop_back();
  }
  return Utf8FromUtf16(message);
}
