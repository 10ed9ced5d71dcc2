#pragma once

// korva-sync's exit statuses, as its --help tells them.
constexpr int kFinished = 0;
constexpr int kEndedEarly = 1;
constexpr int kUsageError = 2;
constexpr int kLeftNamesAlone = 3;  // with --check: some file has something wrong
