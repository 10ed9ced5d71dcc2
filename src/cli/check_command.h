#pragma once

#include <string>

// korva-sync --check FOLDER: one line per history file of the folder on stdout as soon as the
// file is checked (its name as QuotedName prints it, then CheckText), then the summary line.
// Returns the exit status: kFinished when nothing is wrong with any file, kLeftNamesAlone when
// something is with some file or one could not be read, kUsageError (one line on stderr) for
// an empty FOLDER or one that names no folder that can be listed, kEndedEarly when the
// folder's listing fails partway or stdout cannot take the lines.
int CheckCommand(const std::string& folder);
