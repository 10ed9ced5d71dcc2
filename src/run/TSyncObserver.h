#pragma once

#include <cstdint>
#include <string>

#include "TNameOutcome.h"
#include "TRecordSeen.h"

// What a front end may watch while a run goes on, besides its lines, and how it asks the run
// to stop. The run calls it on its own thread; the defaults do nothing.
class TSyncObserver {
 public:
  virtual ~TSyncObserver() = default;
  // `done` names of the `listed` ones are finished. `listed` counts the target's history files
  // and, once the copy phase starts, the names it copies.
  virtual void FilesDone(int /*done*/, int /*listed*/) {}
  // The merges have written `bytes` more bytes; told about every MiB and at each file's end.
  virtual void BytesMerged(int64_t /*bytes*/) {}
  // The name on line `line` is finished with `outcome`, just as its line is put. Names come
  // in their lines' order.
  virtual void NameDone(int /*line*/, const TNameOutcome& /*outcome*/) {}
  // A dry run asked to list what it adds (TSyncOptions::listAdded): the merge of the name on
  // line `line` would take `record` from the source. Told in the merged file's order, before
  // the name's NameDone; a name whose merge fails gets no NameDone.
  virtual void RecordToAdd(int /*line*/, const TRecordSeen& /*record*/) {}
  // Something the user should know that no line tells, such as a target put back from its
  // backup after a failed merge. The run's error report says it too.
  virtual void Notice(const std::string& /*message*/) {}
  // Asked between names (and between the rewrites of a group): true makes the run finish the
  // name at hand, take away what it made for names it has not begun, and end with
  // ERunStopped. May be called from any thread's request; it must answer quickly.
  virtual bool StopRequested() { return false; }
};
