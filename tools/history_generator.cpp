#include "history_generator.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cstdint>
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

// Chats: the short replies a fifth of the messages are, and the lengths of the others' texts.
constexpr std::array<const char*, 16> kReplies = {
    "ok",         "yes",     "no",  "thanks", ":)",   "ok!",  "sure", "lol",
    "good night", "see you", "thx", ":(",     "yes!", "haha", "np",   "bye"};
constexpr double kReplyShare = 0.2;
constexpr double kChatMessageKindShare = 0.97;
constexpr uint64_t kChatTextSpan = 200;  // most texts are up to this long, skewed short
constexpr double kChatLongTextShare = 0.03;
constexpr int32_t kChatLongTextMax = 1000;
constexpr double kChatSpecialShare = 0.03;
constexpr double kChatAnswerShare = 0.6;  // the other person writes the next message
// Each computer's own stretch of use after the shared past holds this many messages at most,
// and now and then starts with a special record.
constexpr uint64_t kChatStretchMax = 40;
constexpr double kChatStretchSpecialShare = 0.25;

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

HistoryGenerator::Draft HistoryGenerator::SpecialDraft() {
  Draft d;
  const int32_t marker = Chance(0.5) ? kSpecialMarker : kOtherSpecialMarker;
  const int32_t length = kSpecialHeaderSize + 8 + static_cast<int32_t>(Below(120));
  AppendSpecialFields(d.bytes, marker, length);
  AppendText(d.bytes, static_cast<size_t>(length - kSpecialHeaderSize));
  d.header.marker = marker;
  d.header.length = length;
  return d;
}

HistoryGenerator::Draft HistoryGenerator::EventDraft(uint8_t kind, int32_t who, int32_t infoLength,
                                                     int32_t dataLength, const char* text) {
  Draft d;
  AppendEventFields(d.bytes, kind, who, clock_, infoLength);
  for (int32_t i = 0; i < infoLength; ++i) d.bytes.push_back(static_cast<unsigned char>(random_()));
  d.dataLengthAt = d.bytes.size();
  AppendLength(d.bytes, dataLength);
  if (text != nullptr) {
    d.bytes.insert(d.bytes.end(), text, text + dataLength);
  } else {
    AppendText(d.bytes, static_cast<size_t>(dataLength));
  }
  d.header = {0, kEventMarker, kind, who, clock_, static_cast<int32_t>(d.bytes.size())};
  return d;
}

HistoryGenerator::Draft HistoryGenerator::NextDraft() {
  if (Chance(kSpecialShare)) return SpecialDraft();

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
  return EventDraft(kind, who, infoLength, dataLength, nullptr);
}

HistoryGenerator::Draft HistoryGenerator::UniqueSpecialDraft() {
  // Every special of a chat is drawn once, so none can be taken for another.
  for (;;) {
    Draft d = SpecialDraft();
    if (chatSpecials_.emplace(d.bytes.begin(), d.bytes.end()).second) return d;
  }
}

HistoryGenerator::Draft HistoryGenerator::NextChatDraft() {
  if (Chance(kChatSpecialShare)) return UniqueSpecialDraft();
  // Mostly the other person answers; now and then one writes several messages in a row.
  const int32_t other = lastWho_ == owner_ ? contact_ : owner_;
  const int32_t who = lastWho_ == 0 ? (Chance(0.5) ? owner_ : contact_)
                                    : (Chance(kChatAnswerShare) ? other : lastWho_);
  lastWho_ = who;
  const uint8_t kind =
      Chance(kChatMessageKindShare) ? kMessageKind : kMessageKind + 1 + Below(kOtherKinds);
  // Seconds to minutes within a talk, hours between talks, now and then days.
  const double gapSeconds = Chance(0.01)   ? 86400.0 * static_cast<double>(1 + Below(10))
                            : Chance(0.15) ? 3600.0 * static_cast<double>(1 + Below(20))
                                           : static_cast<double>(5 + Below(300));
  clock_ += gapSeconds / 86400.0;
  const int32_t infoLength = Chance(kInfoShare) ? 4 + static_cast<int32_t>(Below(13)) : 0;
  if (Chance(kReplyShare)) {
    const char* reply = kReplies[Below(kReplies.size())];
    return EventDraft(kind, who, infoLength, static_cast<int32_t>(std::strlen(reply)), reply);
  }
  const int32_t textLength =
      Chance(kChatLongTextShare)
          ? static_cast<int32_t>(kChatTextSpan + Below(kChatLongTextMax - kChatTextSpan + 1))
          : 1 + static_cast<int32_t>(Below(kChatTextSpan) * Below(kChatTextSpan) / kChatTextSpan);
  return EventDraft(kind, who, infoLength, textLength, nullptr);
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

void HistoryGenerator::LengthenLookalikes(std::vector<Draft>& drafts) {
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
}

void HistoryGenerator::AddChatStretches(std::vector<Draft>& drafts, int64_t targetOwnWant,
                                        int64_t sourceOwnWant) {
  // Each stretch is a spell of one computer's use, a pause after the last; it goes to the
  // side with the larger share of its own bytes still to come.
  int64_t targetOwnBytes = 0;
  int64_t sourceOwnBytes = 0;
  while (targetOwnBytes < targetOwnWant || sourceOwnBytes < sourceOwnWant) {
    const int64_t targetLeft = std::max<int64_t>(targetOwnWant - targetOwnBytes, 0);
    const int64_t sourceLeft = std::max<int64_t>(sourceOwnWant - sourceOwnBytes, 0);
    const bool toTarget =
        Below(static_cast<uint64_t>(targetLeft + sourceLeft)) < static_cast<uint64_t>(targetLeft);
    int64_t& bytes = toTarget ? targetOwnBytes : sourceOwnBytes;
    const int64_t want = toTarget ? targetOwnWant : sourceOwnWant;
    clock_ += 0.5 + static_cast<double>(Below(3));
    const auto add = [&](Draft d) {
      (toTarget ? d.inSource : d.inTarget) = false;
      bytes += std::ssize(d.bytes);
      drafts.push_back(std::move(d));
    };
    if (Chance(kChatStretchSpecialShare)) add(UniqueSpecialDraft());
    for (uint64_t n = 1 + Below(kChatStretchMax); n > 0 && bytes < want; --n) add(NextChatDraft());
  }
}

namespace {

// Whether the merge's duplicate test takes two event drafts for one event: the same kind,
// who, time stamp (its bytes), length and data, wherever the info ends.
template <class TDraft>
bool SameEvent(const TDraft& a, const TDraft& b) {
  return a.header.kind == b.header.kind && a.header.who == b.header.who &&
         std::bit_cast<uint64_t>(a.header.when) == std::bit_cast<uint64_t>(b.header.when) &&
         a.header.length == b.header.length && a.dataLengthAt == b.dataLengthAt &&
         std::equal(a.bytes.begin() + static_cast<std::ptrdiff_t>(a.dataLengthAt), a.bytes.end(),
                    b.bytes.begin() + static_cast<std::ptrdiff_t>(b.dataLengthAt));
}

// Which drafts of one side a merge of its file into the other side's file takes, by the
// merge's rules. Its events meet the other file's events in turn: the other file's event goes
// first while it is earlier; otherwise the event is dropped where it is the other's same event
// (which then goes out, and the other file moves on) and taken where it is not. The specials
// of the shared past meet their copies in the same stretch between events and are dropped; a
// side's own specials, each unlike any other, are taken.
template <class TDraft>
std::vector<bool> Taken(const std::vector<TDraft>& drafts, bool fromTarget) {
  const auto inFrom = [&](const TDraft& d) { return fromTarget ? d.inTarget : d.inSource; };
  const auto inInto = [&](const TDraft& d) { return fromTarget ? d.inSource : d.inTarget; };
  std::vector<bool> taken(drafts.size(), false);
  std::vector<size_t> fromEvents, intoEvents;
  for (size_t i = 0; i < drafts.size(); ++i) {
    const TDraft& d = drafts[i];
    if (d.header.marker != kEventMarker) {
      taken[i] = inFrom(d) && !inInto(d);
      continue;
    }
    if (inFrom(d)) fromEvents.push_back(i);
    if (inInto(d)) intoEvents.push_back(i);
  }
  size_t into = 0;
  for (const size_t from : fromEvents) {
    const TDraft& b = drafts[from];
    while (into < intoEvents.size() && drafts[intoEvents[into]].header.when < b.header.when) {
      ++into;
    }
    if (into < intoEvents.size() && SameEvent(drafts[intoEvents[into]], b)) {
      ++into;
    } else {
      taken[from] = true;
    }
  }
  return taken;
}

}  // namespace

HistoryPair HistoryGenerator::MakePair(const PairShape& shape) {
  StartConversation();
  lastWho_ = 0;
  std::vector<Draft> drafts;
  const auto next = [&] { return shape.chat ? NextChatDraft() : NextDraft(); };
  // The target gets one record at least, and so does the shared past.
  const int64_t want = std::max<int64_t>(shape.targetBytes, 1);
  const int64_t targetOwnWant = static_cast<int64_t>(static_cast<double>(want) * shape.targetOwn);
  int64_t sharedBytes = 0;
  while (sharedBytes < want - targetOwnWant) {
    drafts.push_back(next());
    sharedBytes += std::ssize(drafts.back().bytes);
  }
  const int64_t sourceOwnWant = static_cast<int64_t>(static_cast<double>(sharedBytes) *
                                                     shape.sourceOwn / (1 - shape.sourceOwn));
  if (shape.chat) {
    AddChatStretches(drafts, targetOwnWant, sourceOwnWant);
  } else {
    // Each side's own records in one time line: each goes to the side with the larger share
    // of its own bytes still to come.
    int64_t targetOwnBytes = 0;
    int64_t sourceOwnBytes = 0;
    while (targetOwnBytes < targetOwnWant || sourceOwnBytes < sourceOwnWant) {
      Draft d = NextDraft();
      const int64_t targetLeft = std::max<int64_t>(targetOwnWant - targetOwnBytes, 0);
      const int64_t sourceLeft = std::max<int64_t>(sourceOwnWant - sourceOwnBytes, 0);
      if (Below(static_cast<uint64_t>(targetLeft + sourceLeft)) <
          static_cast<uint64_t>(targetLeft)) {
        d.inSource = false;
        targetOwnBytes += std::ssize(d.bytes);
      } else {
        d.inTarget = false;
        sourceOwnBytes += std::ssize(d.bytes);
      }
      drafts.push_back(std::move(d));
    }
    LengthenLookalikes(drafts);
  }

  HistoryPair pair;
  pair.target = Write(drafts, true, shape.strayShare, shape.strayPrefix);
  pair.source = Write(drafts, false, shape.strayShare, 0);
  const std::vector<bool> fromSource = Taken(drafts, false);
  const std::vector<bool> fromTarget = Taken(drafts, true);
  size_t targetIndex = 0;
  size_t sourceIndex = 0;
  for (size_t i = 0; i < drafts.size(); ++i) {
    const Draft& d = drafts[i];
    const bool own = d.inTarget != d.inSource;
    if (d.inTarget && fromTarget[i]) pair.targetOnly.push_back(pair.target.records[targetIndex]);
    if (d.inSource && fromSource[i]) pair.sourceOnly.push_back(pair.source.records[sourceIndex]);
    if (own && d.inTarget && !fromTarget[i]) ++pair.targetOwnDropped;
    if (own && d.inSource && !fromSource[i]) ++pair.sourceOwnDropped;
    if (d.inTarget) ++targetIndex;
    if (d.inSource) ++sourceIndex;
  }
  pair.recordsAdded = static_cast<int32_t>(pair.sourceOnly.size());
  return pair;
}

std::vector<Bytes> HistoryGenerator::MakeCopies(const PairShape& shape, int copies) {
  const HistoryGenerator start = *this;
  std::vector<Bytes> out;
  for (int k = 1; k < copies; ++k) {
    *this = start;
    PairShape side = shape;
    side.sourceOwn = std::min(shape.sourceOwn * (1.0 + 0.5 * (k - 1)), 0.9);
    HistoryPair pair = MakePair(side);
    if (k == 1) out.push_back(std::move(pair.target.bytes));
    for (const PlannedRecord& own : pair.sourceOnly) {
      if (own.marker != history_format::kEventMarker) continue;
      const double when = own.when + 1e-7 * k;
      std::memcpy(pair.source.bytes.data() + own.position + history_format::kWhenAt, &when,
                  sizeof when);
    }
    out.push_back(std::move(pair.source.bytes));
  }
  return out;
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
