#include "stable_storage.h"

#include <algorithm>
#include <fstream>

namespace testing_power {
namespace {

using io_faults::TChange;

// Read past the platform layers, so that the record sees what is on disk and counts nothing.
Bytes ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  Bytes bytes(static_cast<size_t>(std::max<std::streamoff>(in.tellg(), 0)));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

void WriteBytes(const fs::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

std::string FolderKey(const fs::path& folder) {
  std::string key = folder.lexically_normal().string();
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  return key;
}

// A write that the power cut in the middle: `after` is what the change made of `before`; the
// bytes from the first one it changed up to a random point are written, the rest are not.
Bytes TornChange(const Bytes& before, const Bytes& after, std::mt19937& random) {
  const size_t common = std::min(before.size(), after.size());
  size_t first = 0;
  while (first < common && before[first] == after[first]) ++first;
  const size_t end = std::max(first, after.size());
  const size_t cut = std::uniform_int_distribution<size_t>(first, end)(random);
  Bytes out(after.begin(),
            after.begin() + static_cast<std::ptrdiff_t>(std::min(cut, after.size())));
  if (cut < before.size())
    out.insert(out.end(), before.begin() + static_cast<std::ptrdiff_t>(cut), before.end());
  return out;
}

}  // namespace

TStableStorage::TStableStorage(const std::vector<fs::path>& folders) {
  for (const fs::path& folder : folders) {
    TFolder& entry = folders_[FolderKey(folder)];
    for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
      if (!e.is_regular_file()) continue;
      files_.push_back({ReadBytes(e.path()), {}});
      entry.now[e.path().filename().string()] = files_.size() - 1;
    }
    entry.flushed = entry.now;
  }
  io_faults::changeListener = this;
}

TStableStorage::~TStableStorage() {
  io_faults::changeListener = nullptr;
  io_faults::FailOperation(0);
}

TStableStorage::TFolder* TStableStorage::FolderOf(const std::string& path, std::string& name) {
  const fs::path p(path);
  name = p.filename().string();
  const auto found = folders_.find(FolderKey(p.parent_path()));
  if (found == folders_.end()) {
    problems_.push_back("a change outside the folders: " + path);
    return nullptr;
  }
  return &found->second;
}

TStableStorage::TFile* TStableStorage::FileAt(const std::string& path) {
  std::string name;
  TFolder* folder = FolderOf(path, name);
  if (folder == nullptr) return nullptr;
  const auto found = folder->now.find(name);
  if (found == folder->now.end()) {
    problems_.push_back("a change to a file the record does not know: " + path);
    return nullptr;
  }
  return &files_[found->second];
}

void TStableStorage::Changed(TChange change, const std::string& path, const std::string& newPath) {
  if (powerWent_) return;
  if (++changes_ == cutAt_) {
    // This change and every later one are lost; the run ends on the failures that follow.
    powerWent_ = true;
    --changes_;
    io_faults::FailEveryOperation();
    return;
  }
  std::string name;
  switch (change) {
    case TChange::kCreate: {
      TFolder* folder = FolderOf(path, name);
      if (folder == nullptr) break;
      if (const auto found = folder->now.find(name); found != folder->now.end()) {
        files_[found->second].unflushed.push_back(ReadBytes(path));  // emptied
      } else {
        // Nothing of a new file is on stable storage before its first flush.
        files_.push_back({{}, {ReadBytes(path)}});
        folder->now[name] = files_.size() - 1;
        folder->unflushed.push_back(folder->now);
      }
      break;
    }
    case TChange::kWrite:
    case TChange::kTruncate:
      if (TFile* file = FileAt(path)) file->unflushed.push_back(ReadBytes(path));
      break;
    case TChange::kFileFlush:
      if (TFile* file = FileAt(path)) {
        file->flushed = ReadBytes(path);
        file->unflushed.clear();
      }
      break;
    case TChange::kRename: {
      TFolder* from = FolderOf(path, name);
      std::string newName;
      TFolder* to = FolderOf(newPath, newName);
      if (from == nullptr || to == nullptr) break;
      const auto found = from->now.find(name);
      if (found == from->now.end()) {
        problems_.push_back("a rename of a file the record does not know: " + path);
        break;
      }
      const size_t file = found->second;
      from->now.erase(found);
      from->unflushed.push_back(from->now);
      to->now[newName] = file;
      to->unflushed.push_back(to->now);
      break;
    }
    case TChange::kDelete:
      if (TFolder* folder = FolderOf(path, name); folder != nullptr) {
        if (folder->now.erase(name) == 0) {
          problems_.push_back("a removal of a file the record does not know: " + path);
        }
        folder->unflushed.push_back(folder->now);
      }
      break;
    case TChange::kFolderFlush:
      if (const auto found = folders_.find(FolderKey(path)); found != folders_.end()) {
        found->second.flushed = found->second.now;
        found->second.unflushed.clear();
      } else {
        problems_.push_back("a flush of a folder outside the record: " + path);
      }
      break;
  }
}

Bytes TStableStorage::Content(const TFile& file, std::mt19937* tornWrites) const {
  if (tornWrites == nullptr || file.unflushed.empty()) return file.flushed;
  // How many of the changes since the flush reached the disk whole; the next one, if any,
  // reached it in part.
  const size_t whole = std::uniform_int_distribution<size_t>(0, file.unflushed.size())(*tornWrites);
  const Bytes& base = whole == 0 ? file.flushed : file.unflushed[whole - 1];
  if (whole == file.unflushed.size()) return base;
  return TornChange(base, file.unflushed[whole], *tornWrites);
}

const TStableStorage::TNames& TStableStorage::Names(const TFolder& folder,
                                                    std::mt19937* tornWrites) const {
  if (tornWrites == nullptr || folder.unflushed.empty()) return folder.flushed;
  // The system writes a folder's changes out in their order: some of the first may be on disk.
  const size_t made =
      std::uniform_int_distribution<size_t>(0, folder.unflushed.size())(*tornWrites);
  return made == 0 ? folder.flushed : folder.unflushed[made - 1];
}

void TStableStorage::Restart(std::mt19937* tornWrites) {
  io_faults::FailOperation(0);
  for (const auto& [key, folder] : folders_) {
    for (const fs::directory_entry& e : fs::directory_iterator(key)) fs::remove_all(e.path());
    for (const auto& [name, file] : Names(folder, tornWrites)) {
      WriteBytes(fs::path(key) / name, Content(files_[file], tornWrites));
    }
  }
}

}  // namespace testing_power
