#include "history_check.h"

#include <cmath>

#include "h_tr2.h"

using namespace history_format;

namespace {

void NoteStray(THistoryCheck& check, int64_t from, int64_t to) {
  if (to <= from) return;
  check.strayBytes += to - from;
  ++check.strayStretches;
  if (check.firstStray.size() < kStrayStretchesShown) check.firstStray.push_back({from, to - from});
}

void NoteEvent(THistoryCheck& check, double when) {
  ++check.events;
  if (std::isnan(when)) {
    ++check.notANumber;
    return;
  }
  if (!check.stamped) {
    check.stamped = true;
    check.firstWhen = when;
  } else if (when < check.lastWhen) {
    ++check.backwards;
  }
  check.lastWhen = when;
}

}  // namespace

bool THistoryCheck::AnythingWrong() const {
  return strayBytes > 0 || end != THistoryEnd::kWhole || notANumber > 0 || backwards > 0;
}

THistoryCheck CheckHistory(TStream& stream, int64_t start) {
  THistoryCheck check;
  check.size = stream.Size();
  THistRecord rec;
  int64_t from = start;        // where the next search starts
  int64_t recordsEnd = start;  // where the last whole record ends: stray bytes start there
  // The walk of one input of a merge (ReadNextIfNeeded, Advance), noting what it passes over.
  for (;;) {
    const int64_t at = FindNextRecord(stream, from);
    if (at < 0) {
      NoteStray(check, recordsEnd, check.size);
      return check;
    }
    if (ReadRecordHeader(stream, rec, at) != 0) {
      NoteStray(check, recordsEnd, at);
      // A special's header fails only where the file ends inside it, as does an event's
      // fixed fields; with those whole, the event's data_length lies outside the file.
      check.end = check.size - at < static_cast<int64_t>(kFixedFieldsSize)
                      ? THistoryEnd::kHeaderCut
                      : THistoryEnd::kInfoOutside;
      check.endAt = at;
      return check;
    }
    const bool special = rec.marker != kEventMarker;
    if (rec.length < (special ? kSpecialHeaderSize : kEventHeaderSize)) {
      ++check.shortMarkers;
      from = at + 1;
      continue;
    }
    NoteStray(check, recordsEnd, at);
    if (rec.length > check.size - at) {
      check.end = THistoryEnd::kPastEnd;
      check.endAt = at;
      check.endLength = rec.length;
      return check;
    }
    if (special) {
      ++check.specials;
    } else {
      NoteEvent(check, rec.when);
    }
    from = recordsEnd = at + rec.length;
  }
}
