#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What a run did with one name: the value behind the name's line. Front ends that print
// something of their own take it from here, never from the line's text, since a name may hold
// any text a line can.
struct TNameOutcome {
  enum class TKind {
    kEqual,              // both folders hold the same bytes; nothing was written
    kMerged,             // the source's records were merged into the target
    kNotInSource,        // the source folder has no file of that name
    kCopied,             // copied from the source, which alone had it
    kCopiedToSource,     // a both-ways run: copied to the source, as only the target had it
    kNotMerged,          // left alone, for `reason`
    kNotCopied,          // not copied, for `reason`
    kNotCopiedToSource,  // a both-ways run: not copied to the source, for `reason`
  };

  TKind kind = TKind::kNotInSource;
  std::string name;
  int32_t added = 0;   // kMerged: the records taken from the source
  std::string reason;  // kNotMerged, kNotCopied, kNotCopiedToSource: why, in words
  // kMerged in a both-ways run: the records the source file gained, or, when it was not
  // written, `sourceReason` says why.
  std::optional<int32_t> addedToSource;
  std::string sourceReason;
  // A run over several sources, kMerged: the records each source gave, in the order given
  // (none for a source without that file), and in a both-ways run the records each source
  // file gained.
  std::vector<std::optional<int32_t>> addedBySource;
  std::vector<std::optional<int32_t>> addedToSources;
  // A run over several sources: each folder left out of the name, and why ("FOLDER: REASON").
  std::vector<std::string> foldersLeftOut;

  static TNameOutcome Equal(std::string name);
  static TNameOutcome Merged(std::string name, int32_t added);
  static TNameOutcome NotInSource(std::string name);
  static TNameOutcome Copied(std::string name);
  static TNameOutcome CopiedToSource(std::string name);
  static TNameOutcome NotMerged(std::string name, std::string reason);
  static TNameOutcome NotCopied(std::string name, std::string reason);
  static TNameOutcome NotCopiedToSource(std::string name, std::string reason);

  // True when the run left the name, or the name's source file, alone.
  bool LeftAlone() const;
};

// The line's text after the name: " files equal", " ------- 3 events added" (in a both-ways
// run " ------- 3 events added, 5 to the source" or " ------- 3 events added, not to the
// source: REASON"), "" (no source file), " - copyed", " - copyed to the source",
// " - not merged: REASON", " - not copied: REASON", " - not copied to the source: REASON".
std::string OutcomeText(const TNameOutcome& outcome);

// The name's line: the name, then OutcomeText.
std::string OutcomeLine(const TNameOutcome& outcome);

// The line's text after a name that has no outcome, as the run ended before it: the file is as
// it was. (A bare name says the source has no such file.)
inline constexpr std::string_view kNotReachedText = " - not reached";
