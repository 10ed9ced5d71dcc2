#pragma once

#include <cstdint>
#include <string>
#include <utility>

// What a run did with one name: the value behind the name's line. Front ends that print
// something of their own take it from here, never from the line's text, since a name may hold
// any text a line can.
struct TNameOutcome {
  enum class TKind {
    kEqual,        // both folders hold the same bytes; nothing was written
    kMerged,       // the source's records were merged into the target
    kNotInSource,  // the source folder has no file of that name
    kCopied,       // copied from the source, which alone had it
    kNotMerged,    // left alone, for `reason`
    kNotCopied,    // not copied, for `reason`
  };

  TKind kind = TKind::kNotInSource;
  std::string name;
  int32_t added = 0;   // kMerged: the records taken from the source
  std::string reason;  // kNotMerged, kNotCopied: why, in words

  static TNameOutcome Equal(std::string name) { return {TKind::kEqual, std::move(name), 0, {}}; }
  static TNameOutcome Merged(std::string name, int32_t added) {
    return {TKind::kMerged, std::move(name), added, {}};
  }
  static TNameOutcome NotInSource(std::string name) {
    return {TKind::kNotInSource, std::move(name), 0, {}};
  }
  static TNameOutcome Copied(std::string name) { return {TKind::kCopied, std::move(name), 0, {}}; }
  static TNameOutcome NotMerged(std::string name, std::string reason) {
    return {TKind::kNotMerged, std::move(name), 0, std::move(reason)};
  }
  static TNameOutcome NotCopied(std::string name, std::string reason) {
    return {TKind::kNotCopied, std::move(name), 0, std::move(reason)};
  }

  // True when the run left the name alone.
  bool LeftAlone() const { return kind == TKind::kNotMerged || kind == TKind::kNotCopied; }
};

// The line's text after the name: " files equal", " ------- 3 events added", "" (no source
// file), " - copyed", " - not merged: REASON", " - not copied: REASON".
std::string OutcomeText(const TNameOutcome& outcome);

// The name's line: the name, then OutcomeText.
std::string OutcomeLine(const TNameOutcome& outcome);
