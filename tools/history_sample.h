#pragma once

#include <optional>
#include <string>
#include <vector>

#include "history_generator.h"

namespace history_gen {

// One file of the sample folders, with what a run makes of it.
struct SampleFile {
  std::string name;
  std::optional<Bytes> target;  // absent: the target folder has no such file
  std::optional<Bytes> source;  // absent: the source folder has no such file
  std::string description;
};

// The small, readable sample pair the README shows: one equal pair, three differing pairs,
// one file only the source holds and, in both folders, a file with an extension. The README
// quotes the lines a run over it prints, so the default seed must keep giving these files.
std::vector<SampleFile> MakeSample(uint64_t seed);

}  // namespace history_gen
