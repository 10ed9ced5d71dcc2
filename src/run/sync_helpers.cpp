#include "sync_helpers.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "files/file_services.h"

std::string AddTrailingBackslash(const std::string& path) {
  if (path.empty() || file_services::IsPathSeparator(path.back())) return path;
  return path + file_services::kPathSeparator;
}

std::string EventsAddedLine(const std::string& name, int32_t added) {
  return name + " ------- " + std::to_string(added) + " events added";
}

bool HasNoExtension(const std::string& name) {
  const size_t at = name.find_last_of(file_services::kExtensionDelimiters);
  return at == std::string::npos || name[at] != '.';
}

void ListHistoryFiles(const std::string& folder, TStringList& list) {
  for (const std::string& name : file_services::ListRegularFiles(folder)) {
    if (HasNoExtension(name)) list.Add(name);
  }
}

bool SameContent(TStream& a, TStream& b) {
  constexpr int64_t kBlockSize = 65536;
  const int64_t size = a.Size();
  if (b.Size() != size) return false;
  a.SetPosition(0);
  b.SetPosition(0);
  const std::unique_ptr<unsigned char[]> blockA(new unsigned char[kBlockSize]);
  const std::unique_ptr<unsigned char[]> blockB(new unsigned char[kBlockSize]);
  // The size says how many bytes each block has; exact reads take them, so a read that fails
  // or comes up short throws EReadError instead of passing for a difference or the end.
  for (int64_t at = 0; at < size; at += kBlockSize) {
    const size_t count = static_cast<size_t>(std::min(kBlockSize, size - at));
    a.ReadBuffer(blockA.get(), count);
    b.ReadBuffer(blockB.get(), count);
    if (std::memcmp(blockA.get(), blockB.get(), count) != 0) return false;
  }
  return true;
}
