#pragma once

#include <string>

// What a front end checks before it starts a run on two folder texts, so that a mistyped
// folder is told of rather than taken for a folder with nothing to do. (The run itself lists
// a folder it cannot open as empty.)
struct TFolderProblem {
  enum class TWhich { kNone, kTarget, kSource, kBoth };
  TWhich which = TWhich::kNone;
  // After the folder's text: "does not exist", "is not a folder", "cannot be examined: "
  // or "cannot be listed: " and the system's reason; for kBoth, "are the same folder".
  std::string why;
};

// Why the folder text names no folder that can be listed, as TFolderProblem::why says it;
// empty when it names one. An empty text is the current folder.
std::string WhyNotAFolder(const std::string& folder);

// The first problem of the two folder texts (the target's first), or kNone. An empty text is
// the current folder, as it is for the run.
TFolderProblem CheckRunFolders(const std::string& target, const std::string& source);
