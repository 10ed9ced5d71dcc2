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
  // `done` of the run's `total` names are finished: the target's history files and, in a run
  // that copies missing files, those only the source has. Told once with 0 before the first.
  virtual void FilesDone(int /*done*/, int /*total*/) {}
  // The run is at `name` now: its merge or its copy is under way.
  virtual void NameBegun(const std::string& /*name*/) {}
  // The merges and copies have written `bytes` more bytes; told about every MiB of a merge, at
  // each merge's end and after each copy.
  virtual void BytesWritten(int64_t /*bytes*/) {}
  // The comparisons of a target with its source have read `bytes` more bytes, of both files;
  // told after each block compared (64 KiB, or a smaller file's size). Over equal files a run
  // reads, and writes nothing.
  virtual void BytesCompared(int64_t /*bytes*/) {}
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
