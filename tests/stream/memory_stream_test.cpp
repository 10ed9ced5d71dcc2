#include <gtest/gtest.h>

#include <limits>

#include "stream/TMemoryStream.h"

namespace {

using Bytes = std::vector<unsigned char>;

TEST(TMemoryStream, ReadsWritesAndSeeksLikeAFile) {
  TMemoryStream s(Bytes{1, 2, 3, 4, 5});
  unsigned char buf[8] = {};
  EXPECT_EQ(s.Read(buf, 3), 3u);
  EXPECT_EQ(s.Position(), 3);
  EXPECT_EQ(s.Read(buf, 8), 2u);  // a plain read returns what is there
  EXPECT_EQ(s.Read(buf, 8), 0u);
  EXPECT_EQ(s.Seek(-4, TSeekOrigin::soCurrent), 1);
  EXPECT_THROW(s.ReadBuffer(buf, 5), EReadError);  // an exact read that falls short

  s.SetPosition(7);  // writing past the end fills the gap with zeros
  s.WriteBuffer("\x09", 1);
  EXPECT_EQ(s.Bytes(), (Bytes{1, 2, 3, 4, 5, 0, 0, 9}));
  EXPECT_EQ(s.Size(), 8);
}

TEST(TMemoryStream, RefusesPositionsBeforeTheStartOrPastTheLargest) {
  TMemoryStream s(Bytes{1, 2});
  EXPECT_THROW(s.SetPosition(-1), EStreamError);
  EXPECT_THROW(s.Seek(-3, TSeekOrigin::soCurrent), EStreamError);
  s.SetPosition(1);
  EXPECT_THROW(s.Seek(std::numeric_limits<int64_t>::max(), TSeekOrigin::soCurrent), EStreamError);
  EXPECT_EQ(s.Position(), 1);
}

}  // namespace
