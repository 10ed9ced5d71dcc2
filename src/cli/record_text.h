#pragma once

#include <cstddef>
#include <string>

#include "run/TRecordSeen.h"

// The line korva-sync --dry-run --list prints under a name's line for each record the merge
// would add, cut to `width` characters: two spaces, then for an event its date and time (UTC,
// PlausibleDateText; the stamp's number where it is no plausible date), "who" and "kind", for
// a special record "special record", then the record's length and the first bytes of its
// data:
//   "  2005-01-02 12:00:00  who 7  kind 1  30 bytes  hello"
// The format does not say what the data's bytes encode, and they need not be UTF-8, so only
// printable ASCII is shown as it is and every other byte as '.': no byte can then show as a
// wrong character, end the line or move the terminal's cursor, and each byte is one column,
// so the cut is exact.
std::string AddedRecordLine(const TRecordSeen& record, size_t width);
