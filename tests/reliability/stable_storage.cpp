#include "stable_storage.h"

#include <algorithm>
#include <fstream>

namespace testing_power {
namespace {

using io_faults::TChange;

// Read past the platform layers, so that the record sees what is on disk and counts nothing.
// False when the file cannot be opened (on Windows: while the program holds it open).
bool ReadBytes(const fs::path& path, Bytes& bytes) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return false;
  bytes.assign(static_cast<size_t>(std::max<std::streamoff>(in.tellg(), 0)), 0);
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(in);
}

void WriteBytes(const fs::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// A path in one form: a Windows layer may report it in the system's long form, "\\?\C:\..."
// or "\\?\UNC\server\...", where the test gave "C:\..." or "\\server\...".
fs::path Normal(const std::string& path) {
  const std::string longForm = R"(\\?\)";
  const std::string longUnc = R"(\\?\UNC\)";
  if (path.rfind(longUnc, 0) == 0) return fs::path(R"(\\)" + path.substr(longUnc.size()));
  if (path.rfind(longForm, 0) == 0) return fs::path(path.substr(longForm.size()));
  return fs::path(path);
}

std::string FolderKey(const fs::path& folder) {
  std::string key = Normal(folder.string()).lexically_normal().string();
  while (key.size() > 1 && (key.back() == '/' || key.back() == '\\')) key.pop_back();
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

TStableStorage::TStableStorage(const std::vector<fs::path>& folders,
                               const std::vector<fs::path>& passing) {
  for (const fs::path& folder : passing) passing_.push_back(FolderKey(folder));
  for (const fs::path& folder : folders) {
    TFolder& entry = folders_[FolderKey(folder)];
    for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
      if (!e.is_regular_file()) continue;
      Bytes content;
      if (!ReadBytes(e.path(), content)) problems_.push_back("cannot read " + e.path().string());
      files_.push_back({content, {}, content});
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

TStableStorage::TFolder* TStableStorage::FolderOf(std::string_view path, std::string& name) {
  const fs::path p = Normal(std::string(path));
  name = p.filename().string();
  const auto found = folders_.find(FolderKey(p.parent_path()));
  if (found == folders_.end()) {
    problems_.push_back("a change outside the folders: " + std::string(path));
    return nullptr;
  }
  return &found->second;
}

TStableStorage::TFile* TStableStorage::FileAt(std::string_view path) {
  std::string name;
  TFolder* folder = FolderOf(path, name);
  if (folder == nullptr) return nullptr;
  const auto found = folder->now.find(name);
  if (found == folder->now.end()) {
    problems_.push_back("a change to a file the record does not know: " + std::string(path));
    return nullptr;
  }
  return &files_[found->second];
}

bool TStableStorage::Passing(std::string_view path) const {
  const std::string key = FolderKey(Normal(std::string(path)));
  for (const std::string& folder : passing_) {
    if (key.size() > folder.size() && key.compare(0, folder.size(), folder) == 0 &&
        (key[folder.size()] == '/' || key[folder.size()] == '\\')) {
      return true;
    }
  }
  return false;
}

bool TStableStorage::Survives() {
  if (powerWent_) return false;
  if (++changes_ == cutAt_) {
    // This change and every later one are lost; the run ends on the failures that follow.
    powerWent_ = true;
    --changes_;
    io_faults::FailEveryOperation();
    return false;
  }
  return true;
}

void TStableStorage::Became(TFile& file, Bytes content) {
  file.now = std::move(content);
  file.unflushed.push_back(file.now);
}

void TStableStorage::Put(TFile& file, int64_t offset, const unsigned char* bytes, size_t count) {
  Bytes content = file.now;
  const auto at = static_cast<size_t>(offset);
  if (content.size() < at + count) content.resize(at + count);
  std::copy(bytes, bytes + count, content.begin() + static_cast<std::ptrdiff_t>(at));
  Became(file, std::move(content));
}

void TStableStorage::Renamed(std::string_view path, std::string_view newPath) {
  std::string name;
  std::string newName;
  TFolder* from = FolderOf(path, name);
  TFolder* to = FolderOf(newPath, newName);
  if (from == nullptr || to == nullptr) return;
  const auto found = from->now.find(name);
  if (found == from->now.end()) {
    problems_.push_back("a rename of a file the record does not know: " + std::string(path));
    return;
  }
  const size_t file = found->second;
  from->now.erase(found);
  from->unflushed.push_back(from->now);
  to->now[newName] = file;
  to->unflushed.push_back(to->now);
}

void TStableStorage::Changed(const io_faults::TChangeReport& report) {
  if (Passing(report.path)) return;
  if (!Survives()) return;
  std::string name;
  switch (report.change) {
    case TChange::kCreate: {
      TFolder* folder = FolderOf(report.path, name);
      if (folder == nullptr) break;
      if (const auto found = folder->now.find(name); found != folder->now.end()) {
        Became(files_[found->second], {});  // emptied
      } else {
        // Nothing of a new file is on stable storage before its first flush.
        files_.push_back({{}, {Bytes()}, {}});
        folder->now[name] = files_.size() - 1;
        folder->unflushed.push_back(folder->now);
      }
      break;
    }
    case TChange::kWrite:
      if (TFile* file = FileAt(report.path)) {
        Put(*file, report.offset, report.bytes.data(), report.bytes.size());
      }
      break;
    case TChange::kCopy: {
      // The original's bytes as the record has them: they are what the kernel copied.
      TFile passingFile;
      TFile* original = &passingFile;
      if (!Passing(report.from)) {
        original = FileAt(report.from);
      } else if (!ReadBytes(Normal(std::string(report.from)), passingFile.now)) {
        problems_.push_back("cannot read " + std::string(report.from));
      }
      TFile* file = FileAt(report.path);
      if (original == nullptr || file == nullptr) break;
      const auto from = static_cast<size_t>(report.fromOffset);
      const auto count = static_cast<size_t>(report.length);
      if (from + count > original->now.size()) {
        problems_.push_back("a copy of bytes the record's account of " + std::string(report.from) +
                            " does not hold");
        break;
      }
      Put(*file, report.offset, original->now.data() + from, count);
      break;
    }
    case TChange::kTruncate:
      if (TFile* file = FileAt(report.path)) {
        Bytes content = file->now;
        content.resize(static_cast<size_t>(report.length));  // any bytes it adds are zeros
        Became(*file, std::move(content));
      }
      break;
    case TChange::kFileFlush:
      if (TFile* file = FileAt(report.path)) {
        // Where the file can be read (not on Windows while the program holds it), the record
        // checks that it missed no change.
        Bytes onDisk;
        if (ReadBytes(Normal(std::string(report.path)), onDisk) && onDisk != file->now) {
          problems_.push_back("the file differs from the record's account of it: " +
                              std::string(report.path));
        }
        file->flushed = file->now;
        file->unflushed.clear();
      }
      break;
    case TChange::kRename:
      Renamed(report.path, report.newPath);
      break;
    case TChange::kDelete:
      if (TFolder* folder = FolderOf(report.path, name); folder != nullptr) {
        if (folder->now.erase(name) == 0) {
          problems_.push_back("a removal of a file the record does not know: " +
                              std::string(report.path));
        }
        folder->unflushed.push_back(folder->now);
      }
      break;
    case TChange::kFolderFlush:
      if (const auto found = folders_.find(FolderKey(std::string(report.path)));
          found != folders_.end()) {
        found->second.flushed = found->second.now;
        found->second.unflushed.clear();
      } else {
        problems_.push_back("a flush of a folder outside the record: " + std::string(report.path));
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
