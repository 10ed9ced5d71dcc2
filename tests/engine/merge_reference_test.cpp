#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <random>

#include "engine/h_tr2.h"
#include "stream/TMemoryStream.h"
#include "support/history_builder.h"
#include "support/reference_walker.h"

using namespace testing_history;

namespace {

// The merge written the plain way, straight over the bytes of both files: a probe of every
// offset for a marker, every header field read where it stands, no buffers. The engine's
// merge must give the same bytes and the same count for any input, however it is built.
class ReferenceMerge {
 public:
  struct Result {
    Bytes output;
    int32_t added = 0;
    bool copyFailed = false;  // a record ran past the end of its file
  };

  static Result Run(const Bytes& a, const Bytes& b) {
    Input inA(a), inB(b);
    Result result;
    // A's specials written since the last event written, oldest first.
    std::vector<Bytes> gap;
    auto take = [&](Input& in) {
      if (in.rec.marker == -1) gap.clear();
      if (&in == &inA && in.rec.marker != -1 && in.Whole()) gap.push_back(in.RecordBytes());
      if (&in == &inB) ++result.added;
      if (!in.CopyTo(result.output)) result.copyFailed = true;
    };
    // B's special, once A has written all of its specials of the gap: dropped where it is one
    // of the last kGapSpecialsHeld of them. Comparing reads B's special, which fails where it
    // runs past the end of B, as copying it would.
    auto decideSpecialB = [&] {
      const size_t held = std::min(gap.size(), static_cast<size_t>(kGapSpecialsHeld));
      bool found = false;
      for (size_t i = gap.size() - held; i < gap.size() && !found; ++i) {
        if (static_cast<int64_t>(gap[i].size()) != inB.rec.length) continue;
        if (!inB.Whole()) {
          result.copyFailed = true;
          return;
        }
        found = gap[i] == inB.RecordBytes();
      }
      if (found) {
        inB.Advance();
      } else {
        take(inB);
      }
    };
    for (;;) {
      inA.ReadNextIfNeeded();
      inB.ReadNextIfNeeded();
      Record& ra = inA.rec;
      Record& rb = inB.rec;
      if (!ra.valid && !rb.valid) return result;
      if (ra.valid && rb.valid) {
        if (ra.marker == -1 && rb.marker == -1) {
          if (ra.when >= rb.when) {
            if (ra.kind == rb.kind && ra.who == rb.who &&
                std::bit_cast<uint64_t>(ra.when) == std::bit_cast<uint64_t>(rb.when) &&
                ra.length == rb.length && ra.dataAt == rb.dataAt) {
              // The same header: the data decide, and comparing them reads both.
              if (!inA.Whole() || !inB.Whole()) {
                result.copyFailed = true;
              } else if (inA.Data() == inB.Data()) {
                take(inA);
                inB.Advance();
              } else {
                take(inB);
              }
            } else {
              take(inB);
            }
          } else {
            take(inA);
          }
        } else if (ra.marker != -1) {
          // A's special goes out; B's special is dropped where it holds the same bytes, and
          // otherwise waits for A's next record.
          take(inA);
          if (result.copyFailed) return result;
          if (rb.marker != -1 && rb.length == ra.length) {
            if (!inB.Whole()) {
              result.copyFailed = true;
            } else if (gap.back() == inB.RecordBytes()) {
              inB.Advance();
            }
          }
        } else {
          decideSpecialB();
        }
      } else if (ra.valid) {
        take(inA);
      } else if (rb.marker != -1) {
        decideSpecialB();
      } else {
        take(inB);
      }
      if (result.copyFailed) return result;
    }
  }

 private:
  // A header as the plain reading decodes it, where it stands, and its time stamp.
  struct Record : reference::Header {
    bool valid = false;
    double when = 0;
    int64_t position = 0;
  };

  struct Input {
    explicit Input(const Bytes& b) : bytes(b) {}
    const Bytes& bytes;
    int64_t position = 0;
    Record rec;
    bool needsNext = true;

    int64_t Find(int64_t from) const {
      return reference::NextMarker(bytes.data(), bytes.size(), from);
    }

    // False when the header is cut off by either end of the file.
    bool ReadHeader(int64_t at) {
      static_cast<reference::Header&>(rec) =
          reference::HeaderAt(bytes.data(), bytes.size(), static_cast<size_t>(at));
      if (!rec.complete) return false;
      std::memcpy(&rec.when, &rec.whenBits, sizeof rec.when);
      rec.position = at;
      return true;
    }

    void ReadNextIfNeeded() {
      if (!needsNext) return;
      needsNext = false;
      rec.valid = false;
      for (;;) {
        position = Find(position);
        if (position < 0 || !ReadHeader(position)) return;
        if (rec.length >= (rec.marker == -1 ? 25 : 8)) {
          rec.valid = true;
          return;
        }
        position += 1;  // shorter than its own header: stray bytes
      }
    }

    void Advance() {
      position += rec.length;
      needsNext = true;
    }

    bool Whole() const { return rec.position + rec.length <= static_cast<int64_t>(bytes.size()); }

    // The current record's bytes; it must be whole.
    Bytes RecordBytes() const {
      return {bytes.begin() + rec.position, bytes.begin() + rec.position + rec.length};
    }

    // The current event's data as the duplicate test compares them; it must be whole.
    Bytes Data() const {
      return {bytes.begin() + rec.position + rec.dataAt, bytes.begin() + rec.position + rec.length};
    }

    bool CopyTo(Bytes& out) {
      const bool whole = Whole();
      out.insert(out.end(), bytes.begin() + rec.position,
                 bytes.begin() + std::min<int64_t>(rec.position + rec.length, bytes.size()));
      Advance();
      return whole;
    }
  };
};

// Random history bytes, rich in what makes a merge go wrong: events with close and equal
// stamps, few kinds and senders and data that differ in a byte now and then (so duplicates and
// near misses are common), NaN stamps, specials of few contents, markers with lengths below
// their header size, stray marker-like bytes, and a cut-off end.
Bytes RandomHistory(std::mt19937& random) {
  Bytes out;
  const int pieces = random() % 12;
  for (int i = 0; i < pieces; ++i) {
    const int choice = random() % 20;
    if (choice < 12) {
      const double when = (random() % 16 == 0) ? std::nan("") : static_cast<double>(random() % 8);
      const std::string info(random() % 3, 'i');
      std::string data(random() % (choice == 0 ? 3000 : 6), 'd');
      if (!data.empty() && random() % 3 == 0) data[random() % data.size()] = 'e';
      out = Cat({out, Event(random() % 2, random() % 3, when, info, data)});
    } else if (choice < 15) {
      std::string content(random() % 5, 's');
      if (!content.empty() && random() % 3 == 0) content[random() % content.size()] = 't';
      out = Cat({out, Special(random() % 2 ? -2 : -3, content)});
    } else if (choice < 17) {
      const int32_t lengths[] = {0, -5, 3, 7, 24, INT32_MAX, INT32_MIN};
      const int32_t markers[] = {-1, -2, -3};
      out = Cat({out, SpecialHeader(markers[random() % 3], lengths[random() % 7])});
    } else {
      const int bytes[] = {0xFF, 0xFE, 0xFD, 0x00, 0x01};
      for (int n = random() % 6; n > 0; --n) out.push_back(bytes[random() % 5]);
    }
  }
  if (!out.empty() && random() % 4 == 0) out.resize(random() % out.size());
  return out;
}

// Records written out byte by byte. An event: marker FF FF FF FF, kind, who (4 bytes), when
// (a little-endian double: 1.0 is 3FF0..., a quiet NaN 7FF8...), info_length 0, data_length 1,
// one byte of data. A special: marker FE or FD FF FF FF, block_length 9, one byte of content.
// clang-format off
const Bytes kind1Who1At1 = Raw({0xFF, 0xFF, 0xFF, 0xFF,  0x01,  0x01, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F,
    0x00, 0x00, 0x00, 0x00,  0x01, 0x00, 0x00, 0x00,  'a'});
const Bytes kind1Who1At1Other = Raw({0xFF, 0xFF, 0xFF, 0xFF,  0x01,  0x01, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F,
    0x00, 0x00, 0x00, 0x00,  0x01, 0x00, 0x00, 0x00,  'b'});
const Bytes kind1Who2At1 = Raw({0xFF, 0xFF, 0xFF, 0xFF,  0x01,  0x02, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F,
    0x00, 0x00, 0x00, 0x00,  0x01, 0x00, 0x00, 0x00,  'c'});
const Bytes kind1Who1At2 = Raw({0xFF, 0xFF, 0xFF, 0xFF,  0x01,  0x01, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40,
    0x00, 0x00, 0x00, 0x00,  0x01, 0x00, 0x00, 0x00,  'a'});
const Bytes kind1Who1AtNaN = Raw({0xFF, 0xFF, 0xFF, 0xFF,  0x01,  0x01, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x7F,
    0x00, 0x00, 0x00, 0x00,  0x01, 0x00, 0x00, 0x00,  'n'});
const Bytes specialFE = Raw({0xFE, 0xFF, 0xFF, 0xFF,  0x09, 0x00, 0x00, 0x00,  's'});
const Bytes specialFD = Raw({0xFD, 0xFF, 0xFF, 0xFF,  0x09, 0x00, 0x00, 0x00,  's'});
// clang-format on

// Outputs derived by hand from the merge's rules, which both the plain merge and the engine
// must give: on equal stamps B's event goes first, unless it has A's kind, who, length and
// data and is dropped, as it is when A's stamp is later; a NaN stamp orders nothing, so A's
// event goes first and nothing is dropped; a special goes out as soon as it is current, A's
// before B's, and B's waits while A writes specials, dropped when it holds the very bytes of
// one of them.
TEST(MergeHistories, GivesTheHandDerivedOutputs) {
  struct Case {
    const char* name;
    Bytes a, b, expected;
    int32_t added;
  };
  const Case cases[] = {
      {"tie, different who: B first", kind1Who1At1, kind1Who2At1, Cat({kind1Who2At1, kind1Who1At1}),
       1},
      {"tie, same kind, who and length, other data: B first", kind1Who1At1, kind1Who1At1Other,
       Cat({kind1Who1At1Other, kind1Who1At1}), 1},
      {"the same text, later in A: another message, B first", kind1Who1At2, kind1Who1At1,
       Cat({kind1Who1At1, kind1Who1At2}), 1},
      {"the same event: B dropped", kind1Who1At2, kind1Who1At2, kind1Who1At2, 0},
      {"the same event, later in B: both, A first", kind1Who1At1, kind1Who1At2,
       Cat({kind1Who1At1, kind1Who1At2}), 1},
      {"two specials in two orders: written once each", Cat({specialFD, specialFE}),
       Cat({specialFE, specialFD}), Cat({specialFD, specialFE}), 0},
      {"NaN in A, same shape: both, A first", kind1Who1AtNaN, kind1Who1At1,
       Cat({kind1Who1AtNaN, kind1Who1At1}), 1},
      {"NaN in B, same shape: both, A first", kind1Who1At1, kind1Who1AtNaN,
       Cat({kind1Who1At1, kind1Who1AtNaN}), 1},
      {"the same special: written once", Cat({specialFE, kind1Who1At1}),
       Cat({specialFE, kind1Who2At1}), Cat({specialFE, kind1Who2At1, kind1Who1At1}), 1},
      {"specials differing in the marker: both, A's first", specialFE, specialFD,
       Cat({specialFE, specialFD}), 1},
      {"B's special before A's waiting event", kind1Who1At1, Cat({specialFD, kind1Who1At1}),
       Cat({specialFD, kind1Who1At1}), 1},
      {"A's special before B's waiting event", Cat({specialFE, kind1Who1At1}), kind1Who2At1,
       Cat({specialFE, kind1Who2At1, kind1Who1At1}), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ReferenceMerge::Result plain = ReferenceMerge::Run(c.a, c.b);
    EXPECT_EQ(plain.added, c.added);
    EXPECT_EQ(plain.output, c.expected);
    TMemoryStream a(c.a), b(c.b), out;
    EXPECT_EQ(MergeHistories(a, b, out), c.added);
    EXPECT_EQ(out.Bytes(), c.expected);
  }
}

TEST(MergeHistories, AgreesWithThePlainMergeOnRandomInput) {
  std::mt19937 random(20261218);
  for (int round = 0; round < 20000; ++round) {
    const Bytes a = RandomHistory(random);
    const Bytes b = RandomHistory(random);
    const ReferenceMerge::Result expected = ReferenceMerge::Run(a, b);
    TMemoryStream inA(a), inB(b), out;
    if (expected.copyFailed) {
      EXPECT_THROW(MergeHistories(inA, inB, out), EReadError) << "round " << round;
    } else {
      ASSERT_EQ(MergeHistories(inA, inB, out), expected.added) << "round " << round;
      ASSERT_EQ(out.Bytes(), expected.output) << "round " << round;
    }
  }
}

}  // namespace
