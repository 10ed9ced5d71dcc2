#pragma once

#include <string>
#include <vector>

#include "TLogLines.h"
#include "TSyncObserver.h"
#include "TSyncOptions.h"

// One run over a target and several sources. Each target history file gets the records of
// every source's file of its name. The target is merged with each source in the order given,
// and rewritten once, as SyncFolders rewrites it. With one source it is SyncFolders.
//
// The merges of one name are made first into a staging folder of the system's temporary
// files, one after the other; the target is then brought up to date from that folder by
// SyncFolders, with all its protection. A source file the merge cannot take (damaged, no
// records, unreadable, in use, beside a saved copy) is left out, and the name's line says so.
// In a both-ways run each source then gets the target's bytes as a both-ways source does.
//
// The lines are one per target name; a merged name's line tells what each source gave.
// Throws ESameFolders when two of the folders are one, before anything is written.
void SyncManyFolders(const std::string& target, const std::vector<std::string>& sources,
                     TLogLines& lines, const TSyncOptions& options,
                     TSyncObserver* observer = nullptr);
