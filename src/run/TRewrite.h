#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "TSyncObserver.h"
#include "files/file_services.h"
#include "saved_copy.h"
#include "stream/TFileStream.h"

// One history file a merge rewrites in place, with the saved copy that guards it
// (saved_copy.h): the target, or in a both-ways run the source as well. It goes through the
// steps a group makes for all its files together: its old content copied, then the file
// checked and held and the copy named, then written, then finished.
class TRewrite {
 public:
  // Starts saving the file's old content (StartSavedCopy). Throws EBackupCopyError. `dropped`:
  // how many bytes of it belong to no record, which the merge drops; its backup keeps them.
  TRewrite(std::string path, TBackupFate fate, int64_t dropped);
  ~TRewrite();
  TRewrite(const TRewrite&) = delete;
  TRewrite& operator=(const TRewrite&) = delete;

  const std::string& Path() const { return path_; }
  // The file as its old content was copied.
  const TFileState& Copied() const { return copy_.Original(); }

  // Holds the file for writing and checks that it is still the file that was copied: empty
  // when it is, else why it is not to be written. Throws EFileInUse while another program
  // holds it, and what the open and the look throw.
  std::string HoldAndCheck();
  // Gives the saved copy its name (NameSavedCopy). Throws EBackupCopyError.
  void NameSavedCopy();
  // Just before the first byte is written: keeps other programs' opens out of the file until
  // EndWriting (HoldAgainstOtherOpens), then looks at it a last time. True when it is still
  // the file checked, by handle and by name. Throws EFileInUse while another program has it
  // open, and what the looks throw.
  bool HoldForWriting();
  // The file held for writing, once checked.
  TFileStream& Output() { return *held_; }
  // Cuts the written file to its new length, starts its writing out, and lets other programs'
  // opens in: what they write goes after the merge.
  void EndWriting();
  // Waits until the written file is on disk, sets its saved copy aside and lets the file go.
  // Throws what the flush or the release throws.
  void Finish(TSyncObserver& observer);
  // After a failure while it was written: lets the file go and puts it back from its saved
  // copy, which stays as its backup. `role` names it in the notice ("target file").
  TPutBack PutBack(const std::string& role, TSyncObserver& observer);
  // Takes away what was made for it, its file not written: the copy under way, or the saved
  // copy (a notice tells of one that stays). True when a name in its folder changed.
  bool TakeAway(TSyncObserver& observer);

 private:
  std::string path_;
  TBackupFate fate_;
  int64_t dropped_;
  file_services::TCopyUnderWay copy_;
  bool named_ = false;
  std::unique_ptr<TFileStream> held_;
  TFileState checked_;
};
