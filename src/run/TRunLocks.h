#pragma once

#include <string>
#include <vector>

#include "TSyncObserver.h"
#include "TSyncOptions.h"

// A run's locks on its folders, so that two runs never work on one folder at once, even from
// two computers over a share, where neither sees the other's holds on files. Each folder the
// run writes (the target; the source too in a both-ways run) gets the lock file `.korva.lock`,
// made only where no other has that name, which says which computer, which process and since
// when. A folder the run only reads (the source of a one-way run, both folders of a dry run)
// is only looked at. Another run's lock leaves the folders alone: the run ends with
// EFolderNotLocked before it has written anything. A lock is taken over only when it names
// this computer and a process that is gone, as a run killed or stopped by a power cut leaves
// it.
//
// A folder in which no file can be made (read-only, or no folder at all) gets no lock: no run
// can write there, as each write of a run begins by making a copy beside the file.
class TRunLocks {
 public:
  // `target` and `source` are folder prefixes (AddTrailingBackslash). Throws EFolderNotLocked.
  TRunLocks(const std::string& target, const std::string& source, const TSyncOptions& options,
            TSyncObserver& observer);
  // Removes the locks it made. A lock it cannot remove, or that is no longer its own, is a
  // notice: the next run on this computer takes it over.
  ~TRunLocks();
  TRunLocks(const TRunLocks&) = delete;
  TRunLocks& operator=(const TRunLocks&) = delete;

 private:
  void Take(const std::string& folder);
  void Look(const std::string& folder);
  void Release() noexcept;

  TSyncObserver& observer_;
  std::string text_;               // what this run's locks say
  std::vector<std::string> held_;  // the paths of the locks it made
};
