/*
 * Turns the information Windows gives for an open handle into the platform-neutral TFileState.
 */
#pragma once

#include <windows.h>

#include "platform/file_state.h"

// A file's state as GetFileInformationByHandle describes it.
inline TFileState FileStateOf(const BY_HANDLE_FILE_INFORMATION& info) {
  TFileState state;
  // Halves 1 and 2 join as 0x100000002. The cast comes before the shift, because shifting a 32-bit
  // value by 32 is undefined.
  state.identity = {info.dwVolumeSerialNumber,
                    (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
  state.size =
      static_cast<int64_t>((static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
  state.modified =
      static_cast<int64_t>((static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                           info.ftLastWriteTime.dwLowDateTime);
  state.links = info.nNumberOfLinks;
  return state;
}
