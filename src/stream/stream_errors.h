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

// A file could not be opened: missing, not permitted, or in use by another open.
class EFOpenError : public EStreamError {
 public:
  using EStreamError::EStreamError;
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
