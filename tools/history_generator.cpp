#include "history_generator.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <limits>

#include "engine/history_encoder.h"
#include "engine/history_format.h"

using namespace history_format;

namespace history_gen {

namespace {

// Words the message texts are made of, so that a sample file reads like a conversation.
constexpr std::array<const char*, 64> kWords = {
    "hi",      "hello",   "yes",   "no",     "maybe",  "tomorrow", "today",   "tonight",
    "see",     "you",     "later", "thanks", "ok",     "sure",     "what",    "about",
    "the",     "meeting", "at",    "five",   "six",    "coffee",   "train",   "late",
    "again",   "call",    "me",    "when",   "home",   "work",     "is",      "done",
    "I",       "think",   "so",    "too",    "photos", "from",     "trip",    "sent",
    "did",     "get",     "them",  "great",  "good",   "night",    "morning", "lunch",
    "weekend", "plans",   "any",   "news",   "fine",   "and",      "how",     "are",
    "things",  "there",   "busy",  "week",   "soon",   "bye",      "really",  "nice"};

// The message kinds: mostly plain messages, now and then one of a few others.
constexpr uint8_t kMessageKind = 1;
constexpr uint8_t kOtherKinds = 5;

// Record lengths: most events are short messages, a few are long (past the engine's 2048-byte
// copy buffer), and a few records are specials.
constexpr int32_t kShortEventMin = 60;
constexpr int32_t kShortEventMax = 600;
constexpr int32_t kLongEventMin = 2 * 1024;
constexpr int32_t kLongEventMax = 8 * 1024;
constexpr double kLongEventShare = 0.01;
constexpr double kSpecialShare = 0.02;
constexpr double kInfoShare = 0.1;  // events that carry a few bytes of info
constexpr int kMaxStrayRun = 200;

}  // namespace

HistoryGenerator::HistoryGenerator(uint64_t seed) : random_(seed) {
  owner_ = static_cast<int32_t>(100000 + Below(900000000));
}

uint64_t HistoryGenerator::Below(uint64_t bound) {
  // The standard fixes mt19937_64's output, not the distributions', so reduce by hand to keep
  // a seed's files the same everywhere. The modulo bias is far below anything that matters here.
  return random_() % bound;
}

bool HistoryGenerator::Chance(double share) {
  return static_cast<double>(random_() >> 11) * 0x1.0p-53 < share;
}

void HistoryGenerator::AppendText(Bytes& out, size_t length) {
  const size_t start = out.size();
  const size_t end = start + length;
  while (out.size() < end) {
    if (out.size() > start && out.size() + 1 < end) out.push_back(' ');
    for (const char* w = kWords[Below(kWords.size())]; *w != '\0' && out.size() < end; ++w) {
      out.push_back(static_cast<unsigned char>(*w));
    }
  }
}

void HistoryGenerator::AppendStray(Bytes& out, int64_t count) {
  // Stray bytes must not hold a marker, nor form one with the record after them. A marker's
  // last three bytes are FF and its first is FD or more: so no two FF bytes follow each other
  // and the last stray byte is below FD. FF still comes up now and then, as in real damage.
  for (int64_t i = 0; i < count; ++i) {
    unsigned char b = static_cast<unsigned char>(random_());
    if (b == kMarkerTailByte && i > 0 && out.back() == kMarkerTailByte) b = 0;
    if (i + 1 == count && b >= kLowestMarkerLeadByte) b -= kLowestMarkerLeadByte;
    out.push_back(b);
  }
}

void HistoryGenerator::StartConversation() {
  contact_ = static_cast<int32_t>(100000 + Below(900000000));
  // Days since an epoch; the fraction is the time of day.
  clock_ = 36000.0 + static_cast<double>(Below(4000));
}

HistoryGenerator::Draft HistoryGenerator::NextDraft() {
  Draft d;
  if (Chance(kSpecialShare)) {
    const int32_t marker = Chance(0.5) ? kSpecialMarker : kOtherSpecialMarker;
    const int32_t length = kSpecialHeaderSize + 8 + static_cast<int32_t>(Below(120));
    AppendSpecialFields(d.bytes, marker, length);
    AppendText(d.bytes, static_cast<size_t>(length - kSpecialHeaderSize));
    d.header.marker = marker;
    d.header.length = length;
    return d;
  }

  int32_t length;
  if (Chance(kLongEventShare)) {
    length = kLongEventMin + static_cast<int32_t>(Below(kLongEventMax - kLongEventMin + 1));
  } else {
    // Skewed towards short messages, as chats are.
    const uint64_t span = kShortEventMax - kShortEventMin + 1;
    length = kShortEventMin + static_cast<int32_t>(Below(span) * Below(span) / span);
  }
  const int32_t infoLength = Chance(kInfoShare) ? 4 + static_cast<int32_t>(Below(13)) : 0;
  const int32_t dataLength = length - kEventHeaderSize - infoLength;
  const uint8_t kind = Chance(0.9) ? kMessageKind : kMessageKind + 1 + Below(kOtherKinds);
  const int32_t who = Chance(0.5) ? owner_ : contact_;
  // Strictly later than the last event: from a second to a few hours, now and then days.
  const double gapSeconds = Chance(0.05) ? 86400.0 * static_cast<double>(1 + Below(30))
                                         : static_cast<double>(1 + Below(4 * 3600));
  clock_ += gapSeconds / 86400.0;

  AppendEventFields(d.bytes, kind, who, clock_, infoLength);
  for (int32_t i = 0; i < infoLength; ++i) d.bytes.push_back(static_cast<unsigned char>(random_()));
  d.dataLengthAt = d.bytes.size();
  AppendLength(d.bytes, dataLength);
  AppendText(d.bytes, static_cast<size_t>(dataLength));
  d.header = {0, kEventMarker, kind, who, clock_, length};
  return d;
}

HistoryFile HistoryGenerator::Write(const std::vector<Draft>& drafts, bool target,
                                    double strayShare, int64_t strayPrefix) {
  HistoryFile file;
  AppendStray(file.bytes, strayPrefix);
  bool first = true;
  for (const Draft& d : drafts) {
    if (!(target ? d.inTarget : d.inSource)) continue;
    if (!first && Chance(strayShare)) AppendStray(file.bytes, 1 + Below(kMaxStrayRun));
    first = false;
    PlannedRecord rec = d.header;
    rec.position = static_cast<int64_t>(file.bytes.size());
    file.records.push_back(rec);
    file.bytes.insert(file.bytes.end(), d.bytes.begin(), d.bytes.end());
  }
  return file;
}

HistoryPair HistoryGenerator::MakePair(const PairShape& shape) {
  StartConversation();
  std::vector<Draft> drafts;
  // The target gets one record at least, and so does the shared past.
  const int64_t want = std::max<int64_t>(shape.targetBytes, 1);
  const int64_t targetOwnWant = static_cast<int64_t>(static_cast<double>(want) * shape.targetOwn);
  int64_t sharedBytes = 0;
  while (sharedBytes < want - targetOwnWant) {
    drafts.push_back(NextDraft());
    sharedBytes += std::ssize(drafts.back().bytes);
  }
  // Then each side's own records, in one time line: each goes to the side with the larger
  // share of its own bytes still to come.
  const int64_t sourceOwnWant = static_cast<int64_t>(static_cast<double>(sharedBytes) *
                                                     shape.sourceOwn / (1 - shape.sourceOwn));
  int64_t targetOwnBytes = 0;
  int64_t sourceOwnBytes = 0;
  while (targetOwnBytes < targetOwnWant || sourceOwnBytes < sourceOwnWant) {
    Draft d = NextDraft();
    const int64_t targetLeft = std::max<int64_t>(targetOwnWant - targetOwnBytes, 0);
    const int64_t sourceLeft = std::max<int64_t>(sourceOwnWant - sourceOwnBytes, 0);
    if (Below(static_cast<uint64_t>(targetLeft + sourceLeft)) < static_cast<uint64_t>(targetLeft)) {
      d.inSource = false;
      targetOwnBytes += std::ssize(d.bytes);
    } else {
      d.inTarget = false;
      sourceOwnBytes += std::ssize(d.bytes);
    }
    drafts.push_back(std::move(d));
  }

  // The merge drops an event as a duplicate when the other file's event it meets (that
  // file's next event) has the same kind, who and length; lengthen such an event by a byte.
  // Going backwards, each side's next event is final when an earlier one is compared with it.
  const Draft* nextTargetEvent = nullptr;
  const Draft* nextSourceEvent = nullptr;
  for (auto d = drafts.rbegin(); d != drafts.rend(); ++d) {
    if (d->header.marker != kEventMarker) continue;
    const Draft* other = d->inTarget ? nextSourceEvent : nextTargetEvent;
    if (!(d->inTarget && d->inSource) && other != nullptr && other->header.kind == d->header.kind &&
        other->header.who == d->header.who && other->header.length == d->header.length) {
      d->bytes.push_back('!');
      d->header.length += 1;
      SetLength(d->bytes, d->dataLengthAt,
                static_cast<int32_t>(d->bytes.size() - d->dataLengthAt - kLengthSize));
    }
    if (d->inTarget) nextTargetEvent = &*d;
    if (d->inSource) nextSourceEvent = &*d;
  }

  HistoryPair pair;
  pair.target = Write(drafts, true, shape.strayShare, shape.strayPrefix);
  pair.source = Write(drafts, false, shape.strayShare, 0);
  size_t targetIndex = 0;
  size_t sourceIndex = 0;
  for (const Draft& d : drafts) {
    if (d.inTarget && !d.inSource) pair.targetOnly.push_back(pair.target.records[targetIndex]);
    if (d.inSource && !d.inTarget) pair.sourceOnly.push_back(pair.source.records[sourceIndex]);
    if (d.inTarget) ++targetIndex;
    if (d.inSource) ++sourceIndex;
  }
  pair.recordsAdded = static_cast<int32_t>(pair.sourceOnly.size());
  return pair;
}

HistoryFile HistoryGenerator::MakeFile(int64_t bytes) {
  StartConversation();
  std::vector<Draft> drafts;
  int64_t total = 0;
  while (total < bytes) {
    drafts.push_back(NextDraft());
    total += static_cast<int64_t>(drafts.back().bytes.size());
  }
  return Write(drafts, true, 0.0, 0);
}

std::string HistoryGenerator::MakeFileName() {
  for (;;) {
    std::string name = std::to_string(100000 + Below(900000000));
    if (names_.insert(name).second) return name;
  }
}

int64_t ParseSize(const std::string& text) {
  size_t digits = 0;
  while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
  if (digits == 0 || digits > 12 || text.size() > digits + 1) return -1;
  const int64_t value = std::stoll(text.substr(0, digits));
  if (text.size() == digits) return value;
  const char* units = "KMG";
  const char* unit = std::strchr(units, std::toupper(static_cast<unsigned char>(text[digits])));
  if (unit == nullptr || *unit == '\0') return -1;
  return value << (10 * (unit - units + 1));
}

}  // namespace history_gen
