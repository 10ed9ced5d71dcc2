#pragma once

// What the system reports for the failures the tests provoke: its error numbers and, where a
// test reads them back, its texts. A test built for Windows links korva_windows for these.

#include <string>
#ifdef _WIN32
#include <windows.h>

#include "platform/windows/system_message.h"
#else
#include <cerrno>
#endif

namespace testing_system {

#ifdef _WIN32
constexpr int kNoSuchFile = ERROR_FILE_NOT_FOUND;
constexpr int kNoSuchFolder = ERROR_PATH_NOT_FOUND;
// Windows refuses to put a file where a folder stands.
constexpr int kIsAFolderError = ERROR_ACCESS_DENIED;
inline const std::string kIsAFolderText = SystemMessage(ERROR_ACCESS_DENIED);
// The system's reason for opening a file that is not there.
inline const std::string kNoSuchFileText = SystemMessage(ERROR_FILE_NOT_FOUND);
// What an operation the test switch fails answers (io_faults.h).
constexpr int kInjectedError = ERROR_IO_DEVICE;
// What the system answers for a name the file system cannot hold.
constexpr int kNameNotHeldError = ERROR_INVALID_NAME;
inline const std::string kInjectedErrorText = SystemMessage(ERROR_IO_DEVICE);
#else
constexpr int kNoSuchFile = ENOENT;
constexpr int kNoSuchFolder = ENOENT;
constexpr int kIsAFolderError = EISDIR;
inline const std::string kIsAFolderText = "Is a directory";
// The system's reason for opening a file that is not there (as much as every system says).
inline const std::string kNoSuchFileText = "No such file";
constexpr int kInjectedError = EIO;
constexpr int kNameNotHeldError = EINVAL;
inline const std::string kInjectedErrorText = "Input/output error";
#endif

}  // namespace testing_system
