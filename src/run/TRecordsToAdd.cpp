/*
 * Passes each taken record on to the next observer, then describes it to the run's observer from
 * its header fields and first data bytes.
 */
#include "TRecordsToAdd.h"

void TRecordsToAdd::RecordTaken(TStream& b, const THistRecord& rec) {
  next_.RecordTaken(b, rec);
  TRecordSeen seen;
  seen.special = rec.marker != history_format::kEventMarker;
  if (!seen.special) {
    seen.when = rec.when;
    seen.who = rec.who;
    seen.kind = rec.kind;
  }
  seen.length = rec.length;
  unsigned char first[kFirstBytesSeen];
  const size_t count = ReadRecordData(b, rec, first, sizeof first);
  // Assigned with its count, since the data may hold zero bytes.
  seen.firstBytes.assign(reinterpret_cast<const char*>(first), count);
  observer_.RecordToAdd(line_, seen);
}
