#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "stream/TStream.h"

// What one history file holds, as a merge reads it: its records, and what in it a merge would
// drop or fail on. Records are found by FindNextRecord and described by ReadRecordHeader. A
// marker whose length is shorter than its own header counts as stray bytes.

// Bytes between records, or after the last: they belong to no record, and a merge drops them.
struct TStrayBytes {
  int64_t position = 0;
  int64_t length = 0;
};

// How the file's records end.
enum class THistoryEnd {
  kWhole,        // after its last record the file holds at most stray bytes
  kHeaderCut,    // the file ends inside a record's header: a merge drops it
  kInfoOutside,  // an event's info_length puts its data_length outside the file: a merge drops it
  kPastEnd,      // a record whose header is whole runs past the end: a merge fails on it
};

// The stretches of stray bytes a check tells where they are; the rest it counts.
constexpr size_t kStrayStretchesShown = 3;

struct THistoryCheck {
  int64_t size = 0;
  int64_t events = 0;    // whole event records
  int64_t specials = 0;  // whole special records
  // The time stamps of the first and the last event, in file order, whose stamp is a number.
  bool stamped = false;
  double firstWhen = 0.0;
  double lastWhen = 0.0;
  int64_t notANumber = 0;  // events whose time stamp is not a number
  int64_t backwards = 0;   // events stamped earlier than the last event before them with a number
  int64_t strayBytes = 0;
  int64_t strayStretches = 0;
  std::vector<TStrayBytes> firstStray;  // the first kStrayStretchesShown stretches
  // Markers whose length is shorter than their record's header: their bytes are stray.
  int64_t shortMarkers = 0;
  THistoryEnd end = THistoryEnd::kWhole;
  int64_t endAt = -1;     // where the record that ends the records early starts
  int32_t endLength = 0;  // kPastEnd: that record's length

  bool AnythingWrong() const;
};

// Reads the history file in one pass from `from` to the end its size gives, through the
// stream's own window; a record's data is passed over, not read. `from` is 0, or where a record
// starts or a merge's search goes on: the counts are then of the part from there. A read that
// fails or comes up short before that end throws EReadError, as in a merge.
THistoryCheck CheckHistory(TStream& stream, int64_t from = 0);
