#pragma once

#include <string>

#include "engine/history_check.h"

// The text after a history file's name on its line of a folder's check. It starts with " - "
// and what the file holds: "3 events, 1 special record, FIRST to LAST", the time stamps as
// TimeStampText shows them. When something is wrong, " - wrong: " follows, each fault after
// "; ". The faults are:
//   - stray bytes: how many, and where the first stretches lie;
//   - markers too short for their own header;
//   - a record cut off by the end of the file;
//   - a record whose info_length points outside it, or one that runs past the end;
//   - how many time stamps are not numbers, or go backwards (earlier than the one before).
std::string CheckText(const THistoryCheck& check);

// How the file's records end early, as CheckText says it: "the record at offset 120 is 1000
// bytes long, 880 past the end of the file". Empty when they end whole.
std::string RecordsEndText(const THistoryCheck& check);
