/*
 * Asks Windows for a path's attributes and turns the answer into the reason it is not a folder, or
 * an empty string when it is one.
 */
#include "cli/folder_check.h"

#include <windows.h>

#include "platform/windows/system_message.h"
#include "platform/windows/utf16.h"

std::string WhyNotAFolder(const std::string& folder) {
  // An empty path stands for the current folder.
  const DWORD attributes = GetFileAttributesW(Utf16FromUtf8(folder.empty() ? "." : folder).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return "does not exist";
    if (error == ERROR_DIRECTORY) return "is not a folder";
    return "cannot be examined: " + SystemMessage(error);
  }
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? "" : "is not a folder";
}
