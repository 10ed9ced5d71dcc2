#pragma once

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

// Synthetic history files for tests, benchmarks and the README's sample: conversations of
// event records in time order with a few special records, written in the history file format
// (history_format.h). A pair of files is two copies of one history, as two computers hold it:
// a shared past, then each side's own later records. Everything is drawn from one seeded
// generator, so a seed always gives the same bytes.
namespace history_gen {

using Bytes = std::vector<unsigned char>;

// A record as the generator wrote it: what a reader of the file should find.
struct PlannedRecord {
  int64_t position = 0;  // offset of the marker's first byte in its file
  int32_t marker = 0;
  uint8_t kind = 0;  // kind, who and when only for event records
  int32_t who = 0;
  double when = 0.0;
  int32_t length = 0;
};

struct HistoryFile {
  Bytes bytes;
  std::vector<PlannedRecord> records;  // in file order
};

// The shape of one pair of history files of the same conversation. The shares are of each
// file's own bytes of records, and below 1: both files hold some shared past.
struct PairShape {
  int64_t targetBytes = 64 * 1024;  // about this many bytes of records in the target file
  double targetOwn = 0.02;          // share of the target's records that follow the shared past
  double sourceOwn = 0.02;          // share of the source's records that follow the shared past
  double strayShare = 0.0;          // share of the gaps between records holding stray bytes
  int64_t strayPrefix = 0;          // stray bytes before the target file's first record
  // A chat between two people: one kind of message nearly always, texts of chat lengths, a
  // fifth of them short common replies ("ok", "yes", ...), special records now and then, and
  // after the shared past each computer's own stretches of time in turn. Two own messages may
  // hold the same text ("ok" met by another "ok"); each has its own time stamp, so the
  // merge's duplicate test keeps both.
  bool chat = false;
};

struct HistoryPair {
  HistoryFile target;
  HistoryFile source;
  // The number of records a merge of the source into the target takes from the source: the
  // source's own records, less the events the merge finds to be the target's same event. The
  // shared past, specials included, is the target's already.
  int32_t recordsAdded = 0;
  // Those records, in source order.
  std::vector<PlannedRecord> sourceOnly;
  // What a merge the other way round takes from the target, in target order.
  std::vector<PlannedRecord> targetOnly;
  // The own records each side has that the merge from it drops: events that meet the other
  // side's same event, stamp included. The plan gives every own event a stamp of its own, so
  // these stay 0 unless the merge's rules change.
  int32_t sourceOwnDropped = 0;
  int32_t targetOwnDropped = 0;
};

class HistoryGenerator {
 public:
  explicit HistoryGenerator(uint64_t seed);

  // Two copies of one history: a shared past, then each side's own records, interleaved in
  // time (in a chat, a stretch of one side's at a time). Except in a chat, every event of one
  // side's own differs in kind, who or length from the other side's next event, so the
  // merge's duplicate test, which ignores time stamps, cannot take it for that event in
  // either direction.
  HistoryPair MakePair(const PairShape& shape);
  // `copies` (two or more) copies of one history, as as many computers hold it: one shared
  // past, then each computer's own records. The first is a pair's target, each other one the
  // source of a pair drawn from the same state, with a larger own share each (shape.sourceOwn,
  // then half as much again, ..., at most 0.9); each computer's own events get stamps a few
  // microseconds apart from every other computer's, as two computers never send a message at
  // one instant.
  std::vector<Bytes> MakeCopies(const PairShape& shape, int copies);
  // One file with about `bytes` bytes of records.
  HistoryFile MakeFile(int64_t bytes);
  // A history file name (digits, no extension) not handed out before by this generator.
  std::string MakeFileName();

 private:
  // One record of a conversation before it is given to either file.
  struct Draft {
    Bytes bytes;
    PlannedRecord header;
    size_t dataLengthAt = 0;  // events: offset of data_length in bytes
    bool inTarget = true;
    bool inSource = true;
  };

  uint64_t Below(uint64_t bound);  // uniform in [0, bound)
  bool Chance(double share);
  Draft NextDraft();
  Draft NextChatDraft();
  Draft SpecialDraft();
  Draft UniqueSpecialDraft();
  Draft EventDraft(uint8_t kind, int32_t who, int32_t infoLength, int32_t dataLength,
                   const char* text);
  void AppendText(Bytes& out, size_t length);
  void AppendStray(Bytes& out, int64_t count);
  void StartConversation();
  HistoryFile Write(const std::vector<Draft>& drafts, bool target, double strayShare,
                    int64_t strayPrefix);
  void LengthenLookalikes(std::vector<Draft>& drafts);
  void AddChatStretches(std::vector<Draft>& drafts, int64_t targetOwnWant, int64_t sourceOwnWant);

  std::mt19937_64 random_;
  std::set<std::string> names_;
  int32_t owner_ = 0;
  int32_t contact_ = 0;
  double clock_ = 0.0;   // time stamp of the last event drawn, in days
  int32_t lastWho_ = 0;  // chats: the sender of the last message
  // Chats: every special's bytes, each drawn once. Only asked whether it holds some bytes, so
  // hashed: an ordered set of byte vectors needs their three-way comparison, whose inlined
  // memcmp GCC 12 at -O3 takes for an overread (-Wstringop-overread).
  std::unordered_set<std::string> chatSpecials_;
};

// Parses "4096", "64K", "256M" or "1G" (binary units). Returns -1 when the text is not a size.
int64_t ParseSize(const std::string& text);

}  // namespace history_gen
