#pragma once

// What stable storage would hold if the power went now, kept from the platform layers' change
// hook: for each file, its content as of its last flush and what each later change made of it;
// for each folder, its names as of its last flush. A file is known by the changes that made it
// (created at a name, renamed, removed), never by an inode number, which the system reuses.
//
// It can cut the power at a chosen change: that change and all later ones are lost, and every
// operation after it fails, so the run ends there. Then it puts on disk what a machine
// restarted after the cut could find: each folder holds the names it held at its last flush,
// each name the content its file held at its last flush. Or, torn: each folder with a random
// prefix of its later changes of names made, each file with a random prefix of its later
// changes made, the last of them only in part.
//
// The record keeps each file's content itself: from the bytes each write reports, and for a
// copy the kernel makes, from its own account of the original. It reads files only to take
// what the folders hold when it starts, and at a flush to check its account where the system
// lets it: on Windows a file the program holds open cannot be read by anyone else.

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/io_faults.h"

namespace testing_power {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

class TStableStorage final : public io_faults::TChangeListener {
 public:
  // Takes what `folders` hold now as on stable storage, and listens to the changes until it
  // goes. Only one listens at a time.
  // Changes beneath `passing` (a run's scratch folders, which nothing of the run outlives) are
  // not on the record, and the power never goes at one; a file copied from there is taken as
  // it is on disk.
  explicit TStableStorage(const std::vector<fs::path>& folders,
                          const std::vector<fs::path>& passing = {});
  ~TStableStorage();
  TStableStorage(const TStableStorage&) = delete;
  TStableStorage& operator=(const TStableStorage&) = delete;

  // The power goes at the `k`-th change from now, counted from 1; 0: never.
  void CutAt(long k) { cutAt_ = k; }
  bool PowerWent() const { return powerWent_; }
  // The changes seen before the cut.
  long Changes() const { return changes_; }

  // Puts on disk what stable storage holds (see the top of this file): what was last flushed,
  // or with `tornWrites`, a torn state drawn from it and the later changes. Turns the fault
  // switch off.
  void Restart(std::mt19937* tornWrites);

  // Changes the record could not follow (a path outside its folders, a file it does not
  // know): the test's account of stable storage is wrong then.
  const std::vector<std::string>& Problems() const { return problems_; }

  void Changed(const io_faults::TChangeReport& report) override;

 private:
  struct TFile {
    Bytes flushed;
    std::vector<Bytes> unflushed;  // the file's content after each change since its flush
    Bytes now;                     // the content the system holds for it
  };
  using TNames = std::map<std::string, size_t>;  // name -> index in files_
  struct TFolder {
    TNames now;
    TNames flushed;
    std::vector<TNames> unflushed;  // the folder's names after each change since its flush
  };
  std::vector<std::string> passing_;  // FolderKey of each passing folder

  // Whether `path` lies beneath a passing folder.
  bool Passing(std::string_view path) const;
  // Counts a change; false when it is the one the power goes at, or one after it.
  bool Survives();
  // The file's content is now `content`: one more change since its flush.
  void Became(TFile& file, Bytes content);
  // What a write or a copy made of the file's content: `count` bytes put at `offset`.
  void Put(TFile& file, int64_t offset, const unsigned char* bytes, size_t count);
  // The folder and the name in it; null (and a problem noted) when `path` is outside the
  // folders.
  TFolder* FolderOf(std::string_view path, std::string& name);
  // The file named `path` now; null (and a problem noted) when there is none.
  TFile* FileAt(std::string_view path);
  void Renamed(std::string_view path, std::string_view newPath);
  Bytes Content(const TFile& file, std::mt19937* tornWrites) const;
  const TNames& Names(const TFolder& folder, std::mt19937* tornWrites) const;

  std::map<std::string, TFolder> folders_;
  std::vector<TFile> files_;
  long cutAt_ = 0;
  long changes_ = 0;
  bool powerWent_ = false;
  std::vector<std::string> problems_;
};

}  // namespace testing_power
