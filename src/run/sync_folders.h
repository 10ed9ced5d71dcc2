#pragma once

#include <string>

#include "TLogLines.h"
#include "TNameOutcome.h"
#include "TSyncObserver.h"
#include "TSyncOptions.h"
#include "run_errors.h"

// One run: brings every history file of the target folder up to date from the file of the
// same name in the source folder, and reports one line per file in `lines`. In a both-ways
// run each source file gets the merged file too.
//
// A file that is rewritten is rewritten in place. Its old content is first saved beside it as
// NAME.merging (the saved copy), whole and on disk. Once the merged file is on disk too, the
// saved copy becomes the backup NAME.bak, or goes. A saved copy found at the start of a name
// was left by a run that stopped (killed, or the power cut). The file is put back from it when
// that run's rewrite had changed it, and a notice says so; then the name is processed as
// usual. A name the run cannot handle safely gets the line NAME + " - not merged: " + the
// reason, and the run goes on.
//
// It keeps nothing between runs; `observer`, when given, must live until the run returns.
// A failure it cannot pin on one name ends the run with its exception: an open, read or write
// error in a merge, or a folder that cannot be read to its end. So does a stop the observer
// asks for (ERunStopped). The lines keep what they held then, and the run's files are closed.
void SyncFolders(const std::string& target, const std::string& source, TLogLines& lines,
                 const TSyncOptions& options, TSyncObserver* observer = nullptr);
