#pragma once

#include <stdexcept>
#include <string>

// How a run that ends early says why, besides the stream layer's own errors (EFOpenError,
// EReadError, EWriteError), which end it where they happen.

// The copy of a target file to its saved copy failed: the run has ended at once. The front
// end shows the system's error number.
class EBackupCopyError : public std::runtime_error {
 public:
  EBackupCopyError(const std::string& message, int errorCode)
      : std::runtime_error(message), errorCode_(errorCode) {}
  int ErrorCode() const { return errorCode_; }

 private:
  int errorCode_;
};

// A failure after a target file was opened for writing (a read or write error in the merge, a
// record running past the end of its file, the cut or the flush). The run has put the target
// back from its saved copy, which stays on disk as its backup; the message names both files
// and says whether the target was restored. Thrown with the failure itself nested
// (std::rethrow_if_nested).
class EMergeError : public std::runtime_error {
 public:
  EMergeError(const std::string& message, bool restored)
      : std::runtime_error(message), restored_(restored) {}
  bool Restored() const { return restored_; }

 private:
  bool restored_;
};

// The target and source texts name one folder, however they are written: each file would be
// merged with itself, and the source is never to be written. The run has listed the target's
// names and done nothing else.
class ESameFolders : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Another run is working on a folder of this run (its lock file says which computer, which
// process and since when), or the run could not make its own lock file there: the run has
// written nothing.
class EFolderNotLocked : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The front end asked the run to stop (TSyncObserver::StopRequested), and it has: the names
// before are finished, none after, and nothing it made for those is left.
class ERunStopped : public std::runtime_error {
 public:
  ERunStopped() : std::runtime_error("The run was stopped before its end") {}
};
