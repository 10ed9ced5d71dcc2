#pragma once

#include <cstdint>
#include <memory>

#include "history_format.h"
#include "stream/TStream.h"

// The history file engine: finding and describing the records of a history file (see
// history_format.h) and merging two history files into a third stream in time order.
//
// Ownership: the caller opens and closes every stream and owns every THistRecord; a function
// uses the streams it is given only while it runs, moving their positions. Failures of the
// streams (EReadError, EWriteError, ...) pass through to the caller, except where noted.
// The merge keeps one copy buffer for the life of the process and is used from one thread. The
// readers (FindNextRecord, ReadRecordHeader, and CheckHistory over them) keep nothing of their
// own, so several threads may use them at once, each on its own streams.

// Descriptor of one record. For a special record, kind, who, when and dataAt are not read:
// they keep what the descriptor held before.
struct THistRecord {
  bool valid = false;
  int32_t marker = 0;
  uint8_t kind = 0;
  int32_t who = 0;
  double when = 0.0;
  int32_t length = 0;     // the whole record: 25 + n + m, or L
  int64_t position = -1;  // offset of the marker's first byte; -1 for none
  // Where an event's data starts, from the marker's first byte: 25 + n, or 17 (the bytes after
  // `when`) where n is negative or data_length would not lie inside the record. The duplicate
  // test compares the bytes from here to the record's end.
  int32_t dataAt = history_format::kEventHeaderSize;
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

// The duplicate test of two event records: the same event when kind, who, length and the
// eight bytes of the time stamp are equal, and so are their data bytes (from dataAt to the
// end). Two copies of one history keep each record's bytes, so their shared past matches; the
// same reply sent again later is another message. Info takes no part. Reads the data
// through the engine's fixed buffers; a record whose bytes run past the end of its file makes
// the read fail with EReadError.
bool SameEvent(TStream& a, const THistRecord& recA, TStream& b, const THistRecord& recB);

// Copies the record's bytes from `source` to `destination` at its current position. Returns 0.
// Records of any length go through the engine's fixed copy buffer, so no allocation can fail.
// A record that runs past the end of its file makes the read fail with EReadError.
int32_t CopyRecord(TStream& source, TStream& destination, THistRecord rec);

// Writes every record of `a` in a's order to `out`, with the records of `b` inserted by time
// stamp. Two kinds of b's records are dropped, and not counted. One is an event that SameEvent
// matches against the event of a it meets, one not earlier than it. The other is a special
// record that holds the bytes of one of the special records a wrote since the last event
// written. A special of b waits while a writes specials, so that all of a's in that stretch are
// seen before it is decided. Returns
// the number of records written from b. A marker whose record would be shorter than its own
// header is taken as stray bytes; bytes that belong to no record are not written. A record
// whose bytes run past the end of its file fails the merge with EReadError where the merge
// compares or copies it.
int32_t MergeHistories(TStream& a, TStream& b, TStream& out);

// How many of the special records a wrote since the last event a merge remembers; a special
// of b that repeats an older one of that stretch is written.
constexpr int kGapSpecialsHeld = 256;

// Told of each record a merge takes from b, as it writes it, and of what becomes of the rest:
// each record of a written, each of b dropped as a duplicate.
class TMergeObserver {
 public:
  virtual ~TMergeObserver() = default;
  // `rec` describes the record in `b`, which may be read here (ReadRecordData).
  virtual void RecordTaken(TStream& b, const THistRecord& rec) = 0;
  virtual void RecordKept(TStream& /*a*/, const THistRecord& /*rec*/) {}
  virtual void RecordDropped(TStream& /*b*/, const THistRecord& /*rec*/) {}
};

// MergeHistories, telling `observer` of each record it takes from b, in output order.
int32_t MergeHistories(TStream& a, TStream& b, TStream& out, TMergeObserver& observer);

struct TMergeState;

// How a merge of a and b begins: the part of its output that is a's own bytes from offset 0,
// and where the merge stands at the end of that part. A file about to be rewritten with the
// merge of its old content (a) already holds that part: the rewrite starts where the part ends.
// The default start is a merge's beginning, with no such part.
class TMergeStart {
 public:
  TMergeStart();
  ~TMergeStart();
  TMergeStart(TMergeStart&&) noexcept;
  TMergeStart& operator=(TMergeStart&&) noexcept;

  // Whether the merge writes exactly a's bytes: it takes nothing from b, and a's records tile
  // a from offset 0 to its size (no stray or trailing byte to drop, no record running past
  // the end).
  bool ChangesNothing() const { return changesNothing_; }
  // How many bytes the output begins with that are a's, record by whole record.
  int64_t UnchangedLength() const { return unchangedLength_; }
  // Where the merge goes on in b: b's bytes before it are passed.
  int64_t PassedInB() const { return passedInB_; }
  // a's records in that part, and b's records dropped there as their duplicates.
  int64_t RecordsKept() const { return recordsKept_; }
  int64_t RecordsDropped() const { return recordsDropped_; }

 private:
  friend TMergeStart FindMergeStart(TStream& a, TStream& b);
  friend int32_t MergeHistoriesFrom(const TMergeStart& start, TStream& a, TStream& b, TStream& out,
                                    TMergeObserver& observer);
  std::unique_ptr<TMergeState> state_;  // none for the beginning
  bool changesNothing_ = false;
  int64_t unchangedLength_ = 0;
  int64_t passedInB_ = 0;
  int64_t recordsKept_ = 0;
  int64_t recordsDropped_ = 0;
};

// Follows the merge of a and b as long as its output is a's bytes, and stops at the first
// difference. Reads only the record headers and the bytes the duplicate tests compare. A
// failure to read those bytes passes through, as it would end the merge.
TMergeStart FindMergeStart(TStream& a, TStream& b);

// Goes on with the merge from `start`, which FindMergeStart found for streams holding the
// bytes of `a` and `b`. Writes the rest of the output to `out` at its current position: the
// caller has it where the start's unchanged part ends. Tells `observer` of the records after
// that part only. Returns the number of records written from b (none are in that part).
int32_t MergeHistoriesFrom(const TMergeStart& start, TStream& a, TStream& b, TStream& out,
                           TMergeObserver& observer);

// Reads the first bytes of the record's data into `buffer`, at most `capacity`: an event's
// bytes from dataAt, a special record's content. Returns how many it read: fewer than asked
// only where the record ends. Bytes past the end of the file fail the read with EReadError.
size_t ReadRecordData(TStream& stream, const THistRecord& rec, unsigned char* buffer,
                      size_t capacity);
