/*
 * Builds the value that tells what a run did with one name, and words it as the name's line. The
 * static makers share one helper that sets kind, name and reason, so the fields about sources and
 * left-out folders stay empty until a caller fills them. For the line, the kind picks the wording,
 * the left-out folders are added behind it, and the name goes in front.
 */
#include "TNameOutcome.h"

#include <utility>

namespace {

TNameOutcome Outcome(TNameOutcome::TKind kind, std::string name, std::string reason = {}) {
  TNameOutcome outcome;
  outcome.kind = kind;
  outcome.name = std::move(name);
  outcome.reason = std::move(reason);
  return outcome;
}

}  // namespace

TNameOutcome TNameOutcome::Equal(std::string name) {
  return Outcome(TKind::kEqual, std::move(name));
}

TNameOutcome TNameOutcome::Merged(std::string name, int32_t added) {
  TNameOutcome outcome = Outcome(TKind::kMerged, std::move(name));
  outcome.added = added;
  return outcome;
}

TNameOutcome TNameOutcome::NotInSource(std::string name) {
  return Outcome(TKind::kNotInSource, std::move(name));
}

TNameOutcome TNameOutcome::Copied(std::string name) {
  return Outcome(TKind::kCopied, std::move(name));
}

TNameOutcome TNameOutcome::CopiedToSource(std::string name) {
  return Outcome(TKind::kCopiedToSource, std::move(name));
}

TNameOutcome TNameOutcome::NotMerged(std::string name, std::string reason) {
  return Outcome(TKind::kNotMerged, std::move(name), std::move(reason));
}

TNameOutcome TNameOutcome::NotCopied(std::string name, std::string reason) {
  return Outcome(TKind::kNotCopied, std::move(name), std::move(reason));
}

TNameOutcome TNameOutcome::NotCopiedToSource(std::string name, std::string reason) {
  return Outcome(TKind::kNotCopiedToSource, std::move(name), std::move(reason));
}

// A merged, copied or equal name counts too once its source file or one of the folders was left
// out; kNotInSource by itself does not.
bool TNameOutcome::LeftAlone() const {
  return kind == TKind::kNotMerged || kind == TKind::kNotCopied ||
         kind == TKind::kNotCopiedToSource || !sourceReason.empty() || !foldersLeftOut.empty();
}

namespace {

// " (3, -, 4)": a count for each source, "-" for one that has no such file.
std::string CountsText(const std::vector<std::optional<int32_t>>& counts) {
  std::string text;
  for (const std::optional<int32_t>& count : counts) {
    text += text.empty() ? " (" : ", ";
    // Tests whether a count is present, not its value: a source that gave no records shows as 0.
    text += count ? std::to_string(*count) : "-";
  }
  // An empty list gives no brackets at all.
  return text.empty() ? text : text + ")";
}

std::string KindText(const TNameOutcome& outcome) {
  switch (outcome.kind) {
    case TNameOutcome::TKind::kEqual:
      return " files equal";
    case TNameOutcome::TKind::kMerged: {
      std::string text = " ------- " + std::to_string(outcome.added) + " events added" +
                         CountsText(outcome.addedBySource);
      // Counts for several sources win over the single-source fields, which are then not shown.
      // With added 3, addedBySource {2, 1} and addedToSources {4, none} the text is " ------- 3
      // events added (2, 1), to the sources (4, -)".
      if (!outcome.addedToSources.empty())
        return text + ", to the sources" + CountsText(outcome.addedToSources);
      if (!outcome.sourceReason.empty())
        return text + ", not to the source: " + outcome.sourceReason;
      if (outcome.addedToSource)
        text += ", " + std::to_string(*outcome.addedToSource) + " to the source";
      return text;
    }
    case TNameOutcome::TKind::kNotInSource:
      return "";
    case TNameOutcome::TKind::kCopied:
      return " - copyed";
    case TNameOutcome::TKind::kCopiedToSource:
      return " - copyed to the source";
    case TNameOutcome::TKind::kNotMerged:
      return " - not merged: " + outcome.reason;
    case TNameOutcome::TKind::kNotCopied:
      return " - not copied: " + outcome.reason;
    case TNameOutcome::TKind::kNotCopiedToSource:
      return " - not copied to the source: " + outcome.reason;
  }
  // Reached only by a kind outside the enumerators, as every case above returns.
  return "";
}

}  // namespace

std::string OutcomeText(const TNameOutcome& outcome) {
  std::string text = KindText(outcome);
  // Added whatever the kind, as in " files equal; not FOLDER: REASON".
  for (const std::string& leftOut : outcome.foldersLeftOut) text += "; not " + leftOut;
  return text;
}

std::string OutcomeLine(const TNameOutcome& outcome) {
  return outcome.name + OutcomeText(outcome);
}
