/*
 * Turns a stat record that the caller has already filled into the platform-neutral TFileState,
 * asking the system nothing itself.
 */
#pragma once

#include <sys/stat.h>

#include "platform/file_state.h"

// A file's state as stat describes it.
inline TFileState FileStateOf(const struct stat& st) {
  TFileState state;
  state.identity = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  state.size = static_cast<int64_t>(st.st_size);
  // 2 s and 5 ns become 2,000,000,005.
  state.modified = static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  state.links = static_cast<uint32_t>(st.st_nlink);
  return state;
}
