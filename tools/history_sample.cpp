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
      {.targetBytes = 1500, .sourceLacks = 0.0, .targetLacks = 0.3},
      {.targetBytes = 2000, .sourceLacks = 0.25, .targetLacks = 0.25},
      {.targetBytes = 3000, .sourceLacks = 0.3, .targetLacks = 0.1},
  };
  for (const PairShape& shape : shapes) {
    const std::string name = gen.MakeFileName();
    const HistoryPair pair = gen.MakePair(shape);
    const size_t targetOnly =
        pair.target.records.size() - (pair.source.records.size() - pair.recordsAdded);
    files.push_back({name, pair.target.bytes, pair.source.bytes,
                     "differs; the source holds " + std::to_string(pair.recordsAdded) +
                         " records the target lacks, the target " + std::to_string(targetOnly) +
                         " the source lacks"});
  }

  const std::string onlyName = gen.MakeFileName();
  files.push_back({onlyName, std::nullopt, gen.MakeFile(900).bytes, "only in the source folder"});

  files.push_back({"notes.txt", Text("Not a history file: its name has an extension.\n"),
                   Text("Another note, also not a history file.\n"),
                   "in both folders, differing, but it has an extension"});
  return files;
}

}  // namespace history_gen
