// Micro-benchmarks of the history engine on generated histories.

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/h_tr2.h"
#include "stream/TFileStream.h"
#include "stream/TMemoryStream.h"
#include "tools/history_generator.h"

using namespace history_gen;

namespace {

constexpr int64_t kFileBytes = 4 << 20;

// A generated file on disk for the benchmarks that read through a file stream; removed when
// the benchmark ends.
class TemporaryFile {
 public:
  explicit TemporaryFile(const Bytes& bytes, const std::string& role = "in")
      : path_(std::filesystem::temp_directory_path() /
              ("korva-bench-" + std::to_string(::getpid()) + "-" + role)) {
    std::ofstream(path_, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::ssize(bytes));
  }
  ~TemporaryFile() { std::filesystem::remove(path_); }
  std::string Path() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

const HistoryFile& WellFormedFile() {
  static const HistoryFile file = HistoryGenerator(1).MakeFile(kFileBytes);
  return file;
}

// kFileBytes of stray bytes and one record at their end.
const Bytes& StrayFile() {
  static const Bytes bytes =
      HistoryGenerator(2).MakePair({.targetBytes = 1, .strayPrefix = kFileBytes}).target.bytes;
  return bytes;
}

// The search as the merge uses it: resumed at the end of each record.
void WalkRecords(benchmark::State& state, TStream& stream, const HistoryFile& file) {
  for (auto _ : state) {
    int64_t p = 0;
    for (const PlannedRecord& rec : file.records) {
      p = FindNextRecord(stream, p);
      p += rec.length;
    }
    benchmark::DoNotOptimize(p);
  }
  state.SetBytesProcessed(state.iterations() * std::ssize(file.bytes));
  state.SetItemsProcessed(state.iterations() * std::ssize(file.records));
}

void BM_FindNextRecord_WellFormed_Memory(benchmark::State& state) {
  TMemoryStream stream(WellFormedFile().bytes);
  WalkRecords(state, stream, WellFormedFile());
}
BENCHMARK(BM_FindNextRecord_WellFormed_Memory);

void BM_FindNextRecord_WellFormed_File(benchmark::State& state) {
  TemporaryFile file(WellFormedFile().bytes);
  TFileStream stream(file.Path(), TFileMode::fmOpenRead);
  WalkRecords(state, stream, WellFormedFile());
}
BENCHMARK(BM_FindNextRecord_WellFormed_File);

void ScanStray(benchmark::State& state, TStream& stream) {
  for (auto _ : state) benchmark::DoNotOptimize(FindNextRecord(stream, 0));
  state.SetBytesProcessed(state.iterations() * stream.Size());
}

void BM_FindNextRecord_StrayBytes_Memory(benchmark::State& state) {
  TMemoryStream stream(StrayFile());
  ScanStray(state, stream);
}
BENCHMARK(BM_FindNextRecord_StrayBytes_Memory);

void BM_FindNextRecord_StrayBytes_File(benchmark::State& state) {
  TemporaryFile file(StrayFile());
  TFileStream stream(file.Path(), TFileMode::fmOpenRead);
  ScanStray(state, stream);
}
BENCHMARK(BM_FindNextRecord_StrayBytes_File);

void BM_ReadRecordHeader(benchmark::State& state) {
  const HistoryFile& file = WellFormedFile();
  TMemoryStream stream(file.bytes);
  THistRecord rec;
  for (auto _ : state) {
    for (const PlannedRecord& planned : file.records) {
      benchmark::DoNotOptimize(ReadRecordHeader(stream, rec, planned.position));
    }
  }
  state.SetItemsProcessed(state.iterations() * std::ssize(file.records));
}
BENCHMARK(BM_ReadRecordHeader);

// A generated pair of a few percent of new records on each side: mixed records, or a chat,
// whose shared past is short messages, many of them short replies alike in length and sender.
const HistoryPair& MixedPair() {
  static const HistoryPair pair = HistoryGenerator(3).MakePair({.targetBytes = kFileBytes});
  return pair;
}

const HistoryPair& ChatPair() {
  static const HistoryPair pair =
      HistoryGenerator(3).MakePair({.targetBytes = kFileBytes, .chat = true});
  return pair;
}

// Bytes and records of both inputs, so that the figures read per byte and per record.
void CountInputs(benchmark::State& state, const HistoryPair& pair) {
  state.SetBytesProcessed(state.iterations() *
                          (std::ssize(pair.target.bytes) + std::ssize(pair.source.bytes)));
  state.SetItemsProcessed(state.iterations() *
                          (std::ssize(pair.target.records) + std::ssize(pair.source.records)));
}

// The merge in memory.
void MergeInMemory(benchmark::State& state, const HistoryPair& pair) {
  for (auto _ : state) {
    state.PauseTiming();
    TMemoryStream a(pair.target.bytes), b(pair.source.bytes), out;
    state.ResumeTiming();
    benchmark::DoNotOptimize(MergeHistories(a, b, out));
  }
  CountInputs(state, pair);
}

void BM_MergeHistories(benchmark::State& state) {
  MergeInMemory(state, MixedPair());
}
BENCHMARK(BM_MergeHistories)->Unit(benchmark::kMillisecond);

void BM_MergeHistories_Chat(benchmark::State& state) {
  MergeInMemory(state, ChatPair());
}
BENCHMARK(BM_MergeHistories_Chat)->Unit(benchmark::kMillisecond);

// The same merge through file streams, as a run makes it (the files stay in the page cache).
void MergeThroughFiles(benchmark::State& state, const HistoryPair& pair) {
  TemporaryFile a(pair.target.bytes, "a"), b(pair.source.bytes, "b"), out({}, "out");
  for (auto _ : state) {
    TFileStream inA(a.Path(), TFileMode::fmOpenRead), inB(b.Path(), TFileMode::fmOpenRead);
    TFileStream output(out.Path(), TFileMode::fmOpenWrite);
    benchmark::DoNotOptimize(MergeHistories(inA, inB, output));
    output.Close();
  }
  CountInputs(state, pair);
}

void BM_MergeHistories_Files(benchmark::State& state) {
  MergeThroughFiles(state, MixedPair());
}
BENCHMARK(BM_MergeHistories_Files)->Unit(benchmark::kMillisecond);

void BM_MergeHistories_Chat_Files(benchmark::State& state) {
  MergeThroughFiles(state, ChatPair());
}
BENCHMARK(BM_MergeHistories_Chat_Files)->Unit(benchmark::kMillisecond);

// The check a rerun makes of a merged chat against its source, through files: it reads
// every record's header and the bytes the duplicate tests compare, and finds nothing to do.
void BM_FindMergeStart_Chat_Files(benchmark::State& state) {
  const HistoryPair& pair = ChatPair();
  TMemoryStream a(pair.target.bytes), b(pair.source.bytes), merged;
  MergeHistories(a, b, merged);
  TemporaryFile target(merged.Bytes(), "merged"), source(pair.source.bytes, "b");
  for (auto _ : state) {
    TFileStream inA(target.Path(), TFileMode::fmOpenRead);
    TFileStream inB(source.Path(), TFileMode::fmOpenRead);
    if (!FindMergeStart(inA, inB).ChangesNothing()) state.SkipWithError("the rerun would change the file");
  }
  CountInputs(state, pair);
}
BENCHMARK(BM_FindMergeStart_Chat_Files)->Unit(benchmark::kMillisecond);

}  // namespace
