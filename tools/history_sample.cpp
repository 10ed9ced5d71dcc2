/*
 * Draws a handful of small conversation files from one seeded generator and returns them in
 * memory, each with a sentence on how its two copies relate. Names and contents come from the same
 * generator in turn, so moving, adding or dropping a draw changes what follows it. Writing to disk
 * is left to the caller.
 */
#include "history_sample.h"

namespace history_gen {

namespace {

Bytes Text(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

}  // namespace

std::vector<SampleFile> MakeSample(uint64_t seed) {
  HistoryGenerator gen(seed);
  std::vector<SampleFile> files;

  const std::string equalName = gen.MakeFileName();
  const HistoryFile equal = gen.MakeFile(1200);
  files.push_back({equalName, equal.bytes, equal.bytes, "equal in both folders"});

  const PairShape shapes[] = {
      {.targetBytes = 1500, .targetOwn = 0.0, .sourceOwn = 0.3},
      {.targetBytes = 2000, .targetOwn = 0.25, .sourceOwn = 0.25},
      {.targetBytes = 3000, .targetOwn = 0.3, .sourceOwn = 0.1},
  };
  for (const PairShape& shape : shapes) {
    const std::string name = gen.MakeFileName();
    const HistoryPair pair = gen.MakePair(shape);
    // None of these shapes is a chat, so no own record is dropped as a lookalike and targetOnly
    // holds all the target's own records. What remains is the shared past.
    const size_t shared = pair.target.records.size() - pair.targetOnly.size();
    files.push_back({name, pair.target.bytes, pair.source.bytes,
                     "two copies of one history: " + std::to_string(shared) +
                         " records shared, then " + std::to_string(pair.targetOnly.size()) +
                         " of the target's own and " + std::to_string(pair.recordsAdded) +
                         " of the source's"});
  }

  const std::string onlyName = gen.MakeFileName();
  files.push_back({onlyName, std::nullopt, gen.MakeFile(900).bytes, "only in the source folder"});

  files.push_back({"notes.txt", Text("Not a history file: its name has an extension.\n"),
                   Text("Another note, also not a history file.\n"),
                   "in both folders, differing, but it has an extension"});
  return files;
}

}  // namespace history_gen
