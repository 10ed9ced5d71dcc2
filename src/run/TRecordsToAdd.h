#pragma once

#include "TSyncObserver.h"
#include "engine/h_tr2.h"

// Watches a dry run's merge of the name on one line: tells the run's observer of each record
// it takes from the source (TSyncObserver::RecordToAdd), and passes everything the merge tells
// on to `next`. Both must outlive it.
class TRecordsToAdd final : public TMergeObserver {
 public:
  TRecordsToAdd(TSyncObserver& observer, int line, TMergeObserver& next)
      : observer_(observer), line_(line), next_(next) {}

  void RecordTaken(TStream& b, const THistRecord& rec) override;
  void RecordKept(TStream& a, const THistRecord& rec) override { next_.RecordKept(a, rec); }
  void RecordDropped(TStream& b, const THistRecord& rec) override { next_.RecordDropped(b, rec); }

 private:
  TSyncObserver& observer_;
  int line_;
  TMergeObserver& next_;
};
