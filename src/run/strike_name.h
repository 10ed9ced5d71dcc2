#pragma once

#include <string>

#include "TStringList.h"

// Strikes a processed name from the source list: the exact name when the list has it, else
// the first match without regard to letter case. A case-sensitive file system can hold both
// "abc" and "ABC"; striking the wrong one would leave "abc" for the copy phase, which must not
// copy it over the merged target, and would never copy "ABC".
inline void StrikeName(TStringList& list, const std::string& name) {
  if (!list.DeleteExact(name)) list.DeleteLike(name);
}
