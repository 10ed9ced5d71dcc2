#include "cli/folder_check.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

std::string WhyNotAFolder(const std::string& folder) {
  struct stat status;
  // A link to a folder is one: the run lists through it.
  if (::stat(folder.empty() ? "." : folder.c_str(), &status) != 0) {
    if (errno == ENOENT) return "does not exist";
    if (errno == ENOTDIR) return "is not a folder";  // "FILE/", or a file on the way
    return std::string("cannot be examined: ") + std::strerror(errno);
  }
  return S_ISDIR(status.st_mode) ? "" : "is not a folder";
}
