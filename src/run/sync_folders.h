#pragma once

#include <string>

#include "TLogLines.h"
#include "TNameOutcome.h"
#include "TSyncObserver.h"
#include "TSyncOptions.h"
#include "run_errors.h"

// One run: brings every history file of the target folder up to date from the file of the
// same name in the source folder and reports one line per file in `lines`.
//
// A target that differs from its source is rewritten in place. Its old content is first saved
// beside it as NAME.merging (the saved copy), whole and on disk; once the merged target is on
// disk too, the saved copy becomes the backup NAME.bak, or goes. A saved copy found at the
// start of a name is what a run that stopped left (killed, or the power cut): the name's
// target is put back from it when that run's rewrite changed it, and then processed as usual;
// a notice says so. A name the run cannot handle safely gets the line NAME + " - not merged: "
// + the reason, and the run goes on.
//
// It keeps nothing between runs; `observer`, when given, must live until the run returns.
// A failure it cannot pin on one name (an open, read or write error in a merge, a folder that
// cannot be read to its end) ends the run with its exception, as does a stop the observer
// asks for (ERunStopped); the lines keep what they held then, and the run's files are closed.
void SyncFolders(const std::string& target, const std::string& source, TLogLines& lines,
                 const TSyncOptions& options, TSyncObserver* observer = nullptr);
