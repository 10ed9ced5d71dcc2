#include "TRewrite.h"

#include <string>
#include <utility>

#include "stream/stream_errors.h"

TRewrite::TRewrite(std::string path, TBackupFate fate, int64_t dropped)
    : path_(std::move(path)), fate_(fate), dropped_(dropped), copy_(StartSavedCopy(path_)) {}

TRewrite::~TRewrite() = default;

std::string TRewrite::HoldAndCheck() {
  // Held from here until it is written. Should another program have written it since it was
  // copied, the copy is no longer its old content.
  held_ = std::make_unique<TFileStream>(path_, TFileMode::fmOpenWrite);
  checked_ = held_->StateAtOpen();
  if (copy_.Original().Unchanged(checked_)) return "";
  held_.reset();
  copy_ = file_services::TCopyUnderWay();
  return kChangedWhileSaved;
}

void TRewrite::NameSavedCopy() {
  ::NameSavedCopy(copy_, path_);
  named_ = true;
}

bool TRewrite::HoldForWriting() {
  // From here no other program can open the file unseen: a record it appends waits, and
  // lands after the merge. Held only while this file is written, never across a wait for
  // another file. Where the system gives no such hold, the looks below are all there is.
  held_->HoldAgainstOtherOpens();
  // Nothing has written it while the group waited, nor saved another file under its name.
  const file_services::TStateResult named = file_services::StateOf(path_);
  return checked_.Unchanged(held_->CurrentState()) && named.error == 0 &&
         named.state.identity == checked_.identity;
}

void TRewrite::EndWriting() {
  // Bytes of the old file left behind the merged records could hold markers that a later run
  // would read back as records.
  held_->Truncate();
  held_->StartWriteOut();
  // Held on until it is flushed, it needs no buffer meanwhile.
  held_->ReleaseBuffer();
  held_->LetOtherOpensIn();
}

void TRewrite::Finish(TSyncObserver& observer) {
  // On disk before the saved copy leaves its name.
  held_->Sync();
  SetSavedCopyAside(path_, fate_, observer);
  if (dropped_ > 0) {
    observer.Notice("The merge left out " + std::to_string(dropped_) + " bytes of " +
                    Quoted(path_) + " that belong to no record; its backup " +
                    Quoted(BackupPathOf(path_)) + " keeps them, whether backups are kept or not.");
  }
  named_ = false;
  // What was written is on disk already; a failure to release the file still ends the run.
  held_->Close();
  held_.reset();
}

TPutBack TRewrite::PutBack(const std::string& role, TSyncObserver& observer) {
  named_ = false;
  return RestoreFromSavedCopy(std::move(held_), path_, role, observer);
}

bool TRewrite::TakeAway(TSyncObserver& observer) {
  held_.reset();
  copy_ = file_services::TCopyUnderWay();  // a copy not named is removed
  if (!named_) return false;
  named_ = false;
  RemoveSavedCopy(path_, observer);
  return true;
}
