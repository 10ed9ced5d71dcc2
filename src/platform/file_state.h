#pragma once

#include <cstdint>

// What the system says of one file, as both platform layers (the streams' file handle and the
// file services) report it. It lets a run tell one file under two names (a hard link) from
// two files, and see that a file has been written since it was last looked at.

// Which file this is: no two files on one machine share it while both exist. POSIX: the
// device and inode numbers; Windows: the volume's serial number and the file's index.
struct TFileIdentity {
  uint64_t volume = 0;
  uint64_t file = 0;

  friend bool operator==(const TFileIdentity&, const TFileIdentity&) = default;
};

struct TFileState {
  TFileIdentity identity;
  int64_t size = 0;
  // When its content last changed, in the system's own units (nanoseconds since 1970 on
  // POSIX, 100-nanosecond ticks since 1601 on Windows); only compared for equality.
  int64_t modified = 0;
  // How many names the file has: more than one for a hard link.
  uint32_t links = 1;

  // The same file, with the same size and time of its last write: nothing has written it
  // between the two looks (short of a program that sets its times back).
  bool Unchanged(const TFileState& later) const {
    return identity == later.identity && size == later.size && modified == later.modified;
  }
};
