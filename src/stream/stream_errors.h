#pragma once

#include <stdexcept>
#include <string>

// Failures of the stream layer. Every message names the file (or stream) and the reason.

// A file's name as every error message writes it, the stream layer's and the run's alike.
inline std::string Quoted(const std::string& path) {
  return "\"" + path + "\"";
}

class EStreamError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A file could not be opened: missing, not permitted, or in use by another open. Carries the
// system's error number (errno, or a GetLastError value; 0 where the system gave none, as for
// a file that is no regular file), so that a run can tell one file's trouble from the disk's.
class EFOpenError : public EStreamError {
 public:
  explicit EFOpenError(const std::string& message, int systemError = 0)
      : EStreamError(message), systemError_(systemError) {}
  int SystemError() const { return systemError_; }

 private:
  int systemError_;
};

// A file could not be opened because another open holds it: another program's, another
// run's, or this run's own under another of the file's names.
class EFileInUse : public EFOpenError {
 public:
  explicit EFileInUse(const std::string& path)
      : EFOpenError("Cannot open file " + Quoted(path) + ". The file is in use by another open"),
        path_(path) {}
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// An exact read got fewer bytes than asked, or the system failed to read.
class EReadError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

// A write did not take all its bytes, or writing out, cutting or syncing the file failed.
class EWriteError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
