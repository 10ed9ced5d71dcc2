#pragma once

#include <cstdint>
#include <string>

#include "TStringList.h"
#include "TSyncObserver.h"
#include "files/file_services.h"
#include "stream/TStream.h"

// The small helpers of a run.

// Turns a folder text into a prefix for file names: empty stays empty (the current folder),
// and a text not ending in the path separator gets one.
std::string AddTrailingBackslash(const std::string& path);

// True when the name has no extension: no dot after its last path separator. So a name that
// begins or ends with a dot has one, and backup files (".bak") have one.
bool HasNoExtension(const std::string& name);

// Appends to `historyFiles` the names of the history files in the folder prefix `folder`
// (regular files without an extension), in the order the file system lists them, and to
// `otherNames`, unless null, the names of everything else there. A folder that cannot be
// opened lists nothing; one whose listing fails partway throws EReadError, as a run must not
// take the names it got for all there are.
void ListHistoryFiles(const std::string& folder, TStringList& historyFiles,
                      TStringList* otherNames);

// True when the two streams hold the same bytes. Compares from position 0 in 64 KiB blocks
// and moves both positions. A read that fails, or gets fewer bytes than the streams' sizes
// promise, throws EReadError. `told`, when given, hears of the bytes read after each block
// (TSyncObserver::BytesCompared), so that a run over equal files shows a pace.
bool SameContent(TStream& a, TStream& b, TSyncObserver* told = nullptr);

// True when `file` begins with all the bytes of `prefix`. Reads as SameContent does.
bool StartsWith(TStream& file, TStream& prefix);

// True when the bytes of `stream` from `from` to its end are whole records, one after another
// without a byte between them (history_format.h): none cut off by the end of the file.
bool WholeRecordsFrom(TStream& stream, int64_t from);

// Why a copy into the folder of `role` ("target", "source") failed, for its name's line: the
// system's reason, or that the folder's file system cannot hold the name.
std::string WhyNotCopied(const file_services::TResult& copied, const std::string& role);
