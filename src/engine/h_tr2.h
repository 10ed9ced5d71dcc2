#pragma once

#include <cstdint>

#include "history_format.h"
#include "stream/TStream.h"

// The history file engine: finding and describing the records of a history file (see
// history_format.h) and merging two history files into a third stream in time order.
//
// Ownership: the caller opens and closes every stream and owns every THistRecord; a function
// uses the streams it is given only while it runs, moving their positions. Failures of the
// streams (EReadError, EWriteError, ...) pass through to the caller, except where noted.
// The engine keeps one copy buffer for the life of the process and is used from one thread.

// Descriptor of one record. For a special record, kind, who and when are not read: they keep
// what the descriptor held before.
struct THistRecord {
  bool valid = false;
  int32_t marker = 0;
  uint8_t kind = 0;
  int32_t who = 0;
  double when = 0.0;
  int32_t length = 0;     // the whole record: 25 + n + m, or L
  int64_t position = -1;  // offset of the marker's first byte; -1 for none
};

// Both readers take the end of the file from the stream's size, and read only bytes before
// it: a read that fails, or that gets fewer bytes than the size promised, throws EReadError.

// Offset of the first marker that starts at or after `from`, or -1 when there is none.
int64_t FindNextRecord(TStream& stream, int64_t from);

// Describes the record whose marker starts at `at` (an offset FindNextRecord returned).
// Returns 0 with rec.valid set, or -1 with rec.valid false when the file ends inside the
// record's header fields, or when a negative info_length would place data_length before the
// start of the file.
int32_t ReadRecordHeader(TStream& stream, THistRecord& rec, int64_t at);

// The duplicate test: same kind, who and length. Time stamps and markers take no part.
bool SameEvent(const THistRecord& a, const THistRecord& b);

// Copies the record's bytes from `source` to `destination` at its current position. Returns 0.
// Records of any length go through the engine's fixed copy buffer, so no allocation can fail.
// A record that runs past the end of its file makes the read fail with EReadError.
int32_t CopyRecord(TStream& source, TStream& destination, THistRecord rec);

// Writes every record of `a` in a's order to `out`, with the records of `b` inserted by time
// stamp, except b's events that SameEvent matches against the a record they meet, and b's
// special records that meet a special record of a with the same bytes. Returns the number of
// records written from b. A marker whose record would be shorter than its own header is taken
// as stray bytes. Bytes that belong to no record are not written.
int32_t MergeHistories(TStream& a, TStream& b, TStream& out);
