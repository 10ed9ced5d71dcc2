// What the progress line and the windows' titles say of a run as it goes.

#include "run/TRunProgress.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

TEST(RunProgressTest, TellsTheShareDoneTheBytesTheirRateAndTheTimeLeft) {
  const TRunProgress::TClock::time_point start{};
  TRunProgress progress(start);
  progress.FilesDone(0, 321);
  // Nothing to go by yet: no rate, no time left.
  EXPECT_EQ(progress.Text(start), "0% 0 of 321 files, 0.0 MiB");
  progress.NameBegun("302516218");
  progress.BytesWritten(45 << 20);
  progress.FilesDone(120, 321);
  // 120 files in 10 s: 201 more take about 17 s.
  EXPECT_EQ(progress.Text(start + 10s),
            "37% 120 of 321 files, 45.0 MiB at 4.5 MiB/s, about 17 s left");
  EXPECT_EQ(progress.Name(), "302516218");
  EXPECT_FALSE(progress.Finished());
  progress.FilesDone(1, 321);
  EXPECT_EQ(progress.Text(start + 60s), "0% 1 of 321 files, 45.0 MiB at 0.8 MiB/s, about 5 h left");
  progress.FilesDone(40, 100);
  EXPECT_EQ(progress.Text(start + 120s),
            "40% 40 of 100 files, 45.0 MiB at 0.4 MiB/s, about 3 min left");
  progress.FilesDone(100, 100);
  EXPECT_EQ(progress.Text(start + 130s), "100% 100 of 100 files, 45.0 MiB at 0.3 MiB/s");
  EXPECT_TRUE(progress.Finished());
}

// The bytes compared count as the bytes written do: a run over equal files, which writes
// nothing, has a pace.
TEST(RunProgressTest, CountsTheBytesComparedWithThoseWritten) {
  const TRunProgress::TClock::time_point start{};
  TRunProgress progress(start);
  progress.FilesDone(0, 4000);
  progress.BytesCompared(30 << 20);
  progress.BytesWritten(10 << 20);
  progress.FilesDone(2000, 4000);
  EXPECT_EQ(progress.Text(start + 2s),
            "50% 2000 of 4000 files, 40.0 MiB at 20.0 MiB/s, about 2 s left");
}

}  // namespace
