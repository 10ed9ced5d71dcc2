#include "check_command.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>

#include "console.h"
#include "exit_status.h"
#include "printable_text.h"
#include "run/check_folder.h"
#include "run/run_folders.h"

namespace {

// Stdout could not take a line: the check stops there.
struct TStdoutFailed {
  int error;
};

// Stdout could not take the lines (a full disk, a closed pipe): a script must be told.
int CannotWrite(int error) {
  std::fprintf(stderr, "korva-sync: cannot write the lines to stdout: %s\n", std::strerror(error));
  return kEndedEarly;
}

}  // namespace

int CheckCommand(const std::string& folder) {
  // An unset variable in a script would otherwise check the current folder.
  if (folder.empty()) {
    std::fputs("korva-sync: FOLDER is empty\nTry 'korva-sync --help' for more information.\n",
               stderr);
    return kUsageError;
  }
  if (const std::string why = WhyNotAFolder(folder); !why.empty()) {
    WriteToStderr("korva-sync: FOLDER '" + folder + "' " + why + "\n");
    return kUsageError;
  }
  TFolderCheck totals;
  try {
    totals = CheckFolder(folder, [](const TFileCheck& file) {
      if (!WriteToStdout(QuotedName(file.name) + EscapedControls(file.text) + "\n")) {
        throw TStdoutFailed{errno};
      }
    });
  } catch (const TStdoutFailed& failed) {
    return CannotWrite(failed.error);
  } catch (const std::exception& e) {
    WriteToStderr("korva-sync: " + std::string(e.what()) + "\n");
    return kEndedEarly;
  }
  if (!WriteToStdout(CheckSummaryText(totals) + "\n")) return CannotWrite(errno);
  return totals.withSomethingWrong + totals.notChecked > 0 ? kLeftNamesAlone : kFinished;
}
