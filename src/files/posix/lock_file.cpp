/*
 * Writes and reads back a small text file in full, and supplies the host name, process id and
 * process check by which a lock's holder can be told. Failures come back as errno values, with 0
 * for success in the read result.
 */
#include "files/lock_file.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

#include "platform/posix/system_calls.h"

namespace file_services {

TResult CreateExclusive(const std::string& path, const std::string& text) {
  // Anyone may read it, to learn whose run holds the folder.
  const int fd = system_calls::CreateNew(path, O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return TResult::Failure(errno);
  int error = 0;
  for (size_t done = 0; error == 0 && done < text.size();) {
    const ssize_t put = system_calls::WriteAt(fd, path, text.data() + done, text.size() - done,
                                              static_cast<off_t>(done));
    // A write of 0 bytes sets no errno and would repeat forever, so it counts as EIO.
    if (put <= 0) error = put < 0 ? errno : EIO;
    if (put > 0) done += static_cast<size_t>(put);
  }
  // Flushed, so that a lock a power cut leaves always says whose it was.
  if (error == 0 && system_calls::FlushFile(fd, path) != 0) error = errno;
  if (system_calls::Close(fd) != 0 && error == 0) error = errno;
  if (error == 0) return TResult::Success();
  // Reached only once this call has created the file, so a failed creation deletes nothing;
  // `error` already holds the first failure.
  system_calls::Delete(path);
  return TResult::Failure(error);
}

// Returns at most `limit` bytes: with a limit of 4, a 10-byte file gives its first 4 and error 0.
// O_NONBLOCK keeps the open from waiting on a FIFO without a writer.
TTextResult ReadSmallFile(const std::string& path, size_t limit) {
  const int fd = system_calls::Open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {{}, errno};
  std::string text(limit, '\0');
  size_t got = 0;
  int error = 0;
  while (got < limit) {
    const ssize_t n =
        system_calls::ReadAt(fd, text.data() + got, limit - got, static_cast<off_t>(got));
    if (n < 0) error = errno;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  text.resize(got);
  if (error != 0) return {{}, error};
  return {text, 0};
}

std::string ComputerName() {
  std::vector<char> name(HOST_NAME_MAX + 1, '\0');
  // The last byte stays zero, since a truncated name may come without a terminator.
  if (::gethostname(name.data(), name.size() - 1) != 0) return "";
  return name.data();
}

long ProcessId() {
  return static_cast<long>(::getpid());
}

TProcessState StateOfProcess(long id) {
  // Signal 0 only asks whether the process is there.
  if (id <= 0) return TProcessState::kUnknown;
  // EPERM means that the process exists but may not be signalled by this one.
  if (::kill(static_cast<pid_t>(id), 0) == 0 || errno == EPERM) return TProcessState::kRunning;
  return errno == ESRCH ? TProcessState::kGone : TProcessState::kUnknown;
}

}  // namespace file_services
