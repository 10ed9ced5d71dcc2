#pragma once

#include <string>

#include "engine/history_check.h"

// The text after a history file's name on its line of a folder's check: " - " and what the
// file holds ("3 events, 1 special record, FIRST to LAST", the first and the last time stamp
// as TimeStampText shows them), then, when something is wrong with it, " - wrong: " and what,
// each thing apart after "; ": stray bytes (how many, and where the first stretches lie),
// markers too short for their own header, a record cut off by the end of the file, one whose
// info_length points outside it, one that runs past the end, and how many time stamps are not
// numbers or go backwards (earlier than the last one before them).
std::string CheckText(const THistoryCheck& check);
