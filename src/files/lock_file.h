#pragma once

#include <cstddef>
#include <string>

#include "files/file_services.h"

// What a run's lock file needs of the platform beyond the file services. A file is made only
// where nothing has its name, and a small file is read whole. The platform tells who this run
// is (the computer's name, the process) and whether a process of this computer is still there.
// One implementation per platform (posix/, windows/).
namespace file_services {

// Makes the file `path` holding `text`, in one step with the look that nothing has that name
// (on a share as well, where the server makes that look), else fails with kNameTakenError.
// The text is written and flushed before it returns; a file made whose text could not be
// written is removed again.
TResult CreateExclusive(const std::string& path, const std::string& text);

struct TTextResult {
  std::string text;
  int error = 0;  // the system's error number when it could not be read, else 0
};

// The first `limit` bytes of the file at `path`, which others may hold too.
TTextResult ReadSmallFile(const std::string& path, size_t limit);

// This computer's name, as the network knows it (its host name).
std::string ComputerName();

// This process's id.
long ProcessId();

enum class TProcessState { kRunning, kGone, kUnknown };

// Whether a process of this computer with the id `id` is running: one that belongs to another
// user is; one the system cannot tell about is kUnknown.
TProcessState StateOfProcess(long id);

}  // namespace file_services
