#pragma once

// The options of a run, as the front end's check boxes hold them.
struct TSyncOptions {
  bool keepBackups = true;   // keep each target file's backup after its merge
  bool copyMissing = false;  // copy the history files only the source folder has
  // Write nothing: no backup, no rewrite, no copy. The merges run into a stream that only
  // counts, and the lines are those a real run would write.
  bool dryRun = false;
  // With dryRun: tell the observer of each record a merge would add to the target
  // (TSyncObserver::RecordToAdd).
  bool listAdded = false;
  // Both ways: each source file gets its target's merged file too, so that both folders end
  // with the same bytes, and with copyMissing the files only the target has are copied to
  // the source. Only then is the source folder written.
  bool bothWays = false;
};
