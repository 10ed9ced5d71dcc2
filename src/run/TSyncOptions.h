#pragma once

// The options of a run, as the front end's check boxes hold them.
struct TSyncOptions {
  bool keepBackups = true;   // keep each target file's backup after its merge
  bool copyMissing = false;  // copy the history files only the source folder has
  // Write nothing: no backup, no rewrite, no copy. The merges run into a stream that only
  // counts, and the lines are those a real run would write.
  bool dryRun = false;
};
