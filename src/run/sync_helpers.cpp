#include "sync_helpers.h"

#include <cstring>
#include <memory>

#include "file_services.h"

std::string AddTrailingBackslash(const std::string& path) {
  if (path.empty() || file_services::IsPathSeparator(path.back())) return path;
  return path + file_services::kPathSeparator;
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
  constexpr size_t kBlockSize = 65536;
  if (a.Size() != b.Size()) return false;
  a.SetPosition(0);
  b.SetPosition(0);
  const std::unique_ptr<unsigned char[]> blockA(new unsigned char[kBlockSize]);
  const std::unique_ptr<unsigned char[]> blockB(new unsigned char[kBlockSize]);
  while (a.Position() < a.Size()) {
    const size_t countA = a.Read(blockA.get(), kBlockSize);
    const size_t countB = b.Read(blockB.get(), kBlockSize);
    if (countA != countB || std::memcmp(blockA.get(), blockB.get(), countA) != 0) return false;
    // A file cut short since its size was taken: not the same, and no endless loop.
    if (countA == 0) return false;
  }
  return true;
}
