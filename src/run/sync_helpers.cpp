/*
 * Sorts a folder's names into history files and the rest, and compares or checks the contents of
 * open streams for a run. Both content comparisons share one block loop, which relies on its
 * callers to have checked the sizes first. The stream functions move the positions of the streams
 * they are given, so a caller that reads on must set them again.
 */
#include "sync_helpers.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/h_tr2.h"
#include "files/file_services.h"
#include "stream/stream_errors.h"

std::string AddTrailingBackslash(const std::string& path) {
  if (path.empty() || file_services::IsPathSeparator(path.back())) return path;
  return path + file_services::kPathSeparator;
}

bool HasNoExtension(const std::string& name) {
  // The last delimiter decides: in "a.b/c" it is the separator, so the dot before it does not
  // count.
  const size_t at = name.find_last_of(file_services::kExtensionDelimiters);
  return at == std::string::npos || name[at] != '.';
}

void ListHistoryFiles(const std::string& folder, TStringList& historyFiles,
                      TStringList* otherNames) {
  const file_services::TFolderListing listing = file_services::ListFolder(folder);
  // Tested before any name is added, so both lists are unchanged when this throws.
  if (listing.readError != 0) {
    throw EReadError("Cannot read the folder " + Quoted(folder) +
                     " to its end: " + file_services::SystemErrorText(listing.readError));
  }
  for (const std::string& name : listing.regularFiles) {
    if (HasNoExtension(name)) {
      historyFiles.Add(name);
    } else if (otherNames != nullptr) {
      otherNames->Add(name);
    }
  }
  if (otherNames == nullptr) return;
  for (const std::string& name : listing.otherEntries) otherNames->Add(name);
}

namespace {

// Whether the first `size` bytes of the two streams are the same; both hold at least as many.
bool SameFirstBytes(TStream& a, TStream& b, int64_t size, TSyncObserver* told) {
  constexpr int64_t kBlockSize = 65536;
  a.SetPosition(0);
  b.SetPosition(0);
  // (A small file needs no more than its size.)
  const size_t blockSize = static_cast<size_t>(std::min(kBlockSize, size));
  const std::unique_ptr<unsigned char[]> blockA(new unsigned char[blockSize]);
  const std::unique_ptr<unsigned char[]> blockB(new unsigned char[blockSize]);
  // The size says how many bytes each block has; exact reads take them, so a read that fails
  // or comes up short throws EReadError instead of passing for a difference or the end.
  for (int64_t at = 0; at < size; at += kBlockSize) {
    // For 100000 bytes the blocks are 65536 and then 34464.
    const size_t count = static_cast<size_t>(std::min(kBlockSize, size - at));
    a.ReadBuffer(blockA.get(), count);
    b.ReadBuffer(blockB.get(), count);
    // Doubled because both streams were read; a block that turns out to differ is counted too.
    if (told != nullptr) told->BytesCompared(2 * static_cast<int64_t>(count));
    if (std::memcmp(blockA.get(), blockB.get(), count) != 0) return false;
  }
  return true;
}

}  // namespace

bool SameContent(TStream& a, TStream& b, TSyncObserver* told) {
  // Unequal sizes settle it without a read; two empty streams are equal.
  return a.Size() == b.Size() && SameFirstBytes(a, b, a.Size(), told);
}

bool StartsWith(TStream& file, TStream& prefix) {
  // An empty prefix fits every file.
  return file.Size() >= prefix.Size() && SameFirstBytes(file, prefix, prefix.Size(), nullptr);
}

bool WholeRecordsFrom(TStream& stream, int64_t from) {
  const int64_t size = stream.Size();
  THistRecord record;
  for (int64_t at = from; at < size; at += record.length) {
    // A next record found further on than `at` means stray bytes lie between.
    if (FindNextRecord(stream, at) != at || ReadRecordHeader(stream, record, at) != 0) return false;
    const int32_t header = record.marker == history_format::kEventMarker
                               ? history_format::kEventHeaderSize
                               : history_format::kSpecialHeaderSize;
    // A length below its header's size could also keep `at` from moving on. With 20 bytes left, a
    // record of 24 is cut off.
    if (record.length < header || record.length > size - at) return false;
  }
  return true;
}

std::string WhyNotCopied(const file_services::TResult& copied, const std::string& role) {
  if (copied.SaysNameNotHeld()) return "the " + role + "'s file system cannot hold that name";
  return file_services::SystemErrorText(copied.Error());
}
