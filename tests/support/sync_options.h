#pragma once

// A run's options in one call, for the tests' tables of runs.

#include "run/TSyncOptions.h"

namespace testing_run {

inline TSyncOptions Options(bool keepBackups, bool copyMissing, bool dryRun = false) {
  TSyncOptions options;
  options.keepBackups = keepBackups;
  options.copyMissing = copyMissing;
  options.dryRun = dryRun;
  return options;
}

}  // namespace testing_run
