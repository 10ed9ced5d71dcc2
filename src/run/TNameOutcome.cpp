#include "TNameOutcome.h"

std::string OutcomeText(const TNameOutcome& outcome) {
  switch (outcome.kind) {
    case TNameOutcome::TKind::kEqual:
      return " files equal";
    case TNameOutcome::TKind::kMerged:
      return " ------- " + std::to_string(outcome.added) + " events added";
    case TNameOutcome::TKind::kNotInSource:
      return "";
    case TNameOutcome::TKind::kCopied:
      return " - copyed";
    case TNameOutcome::TKind::kNotMerged:
      return " - not merged: " + outcome.reason;
    case TNameOutcome::TKind::kNotCopied:
      return " - not copied: " + outcome.reason;
  }
  return "";
}

std::string OutcomeLine(const TNameOutcome& outcome) {
  return outcome.name + OutcomeText(outcome);
}
