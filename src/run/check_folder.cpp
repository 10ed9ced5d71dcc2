/*
 * Lists the folder's names first, then opens, judges and reports one file at a time while the
 * totals grow. CheckFile turns a stream error into a result, so one unreadable file does not end
 * the loop, whereas an error from the listing passes to the caller.
 */
#include "check_folder.h"

#include "TStringList.h"
#include "check_text.h"
#include "engine/history_check.h"
#include "stream/TFileStream.h"
#include "stream/stream_errors.h"
#include "sync_helpers.h"

namespace {

TFileCheck CheckFile(const std::string& folder, const std::string& name) {
  try {
    TFileStream file(folder + name, TFileMode::fmOpenRead);
    const THistoryCheck check = CheckHistory(file);
    return {name, CheckText(check), true, check.AnythingWrong()};
  } catch (const EFileInUse&) {
    return {name, " - not checked: in use by another program", false, false};
  } catch (const EStreamError& e) {
    return {name, std::string(" - not checked: ") + e.what(), false, false};
  }
}

}  // namespace

TFolderCheck CheckFolder(const std::string& folderText,
                         const std::function<void(const TFileCheck&)>& checked) {
  const std::string folder = AddTrailingBackslash(folderText);
  TStringList names;
  ListHistoryFiles(folder, names, nullptr);
  TFolderCheck totals;
  for (int i = 0; i < names.Count(); ++i) {
    const TFileCheck file = CheckFile(folder, names.Get(i));
    ++totals.files;
    // Tested first, so a file counts as not checked or as having something wrong, never both; the
    // subtraction in CheckSummaryText relies on that.
    if (!file.readToEnd) {
      ++totals.notChecked;
    } else if (file.anythingWrong) {
      ++totals.withSomethingWrong;
    }
    checked(file);
  }
  return totals;
}

std::string CheckSummaryText(const TFolderCheck& totals) {
  // The files with nothing wrong are what remains: 5 files, 1 with something wrong and 1 not
  // checked give 5 - 1 - 1 = 3.
  std::string text =
      std::to_string(totals.files) + (totals.files == 1 ? " history file: " : " history files: ") +
      std::to_string(totals.files - totals.withSomethingWrong - totals.notChecked) +
      " with nothing wrong, " + std::to_string(totals.withSomethingWrong) + " with something wrong";
  if (totals.notChecked > 0) text += ", " + std::to_string(totals.notChecked) + " not checked";
  return text;
}
