// Micro-benchmark of the run's comparison of two files.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "run/sync_helpers.h"
#include "stream/TFileStream.h"
#include "tools/history_generator.h"

namespace {

// Two equal generated files of 16 MiB on disk (in the page cache once written); removed when
// the benchmark ends.
class EqualPair {
 public:
  EqualPair() {
    const history_gen::Bytes bytes = history_gen::HistoryGenerator(4).MakeFile(16 << 20).bytes;
    for (const std::string& path : {A(), B()}) {
      std::ofstream(path, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), std::ssize(bytes));
    }
    size_ = std::ssize(bytes);
  }
  ~EqualPair() {
    std::filesystem::remove(A());
    std::filesystem::remove(B());
  }
  std::string A() const { return Base() + "-a"; }
  std::string B() const { return Base() + "-b"; }
  int64_t Size() const { return size_; }

 private:
  static std::string Base() {
    return (std::filesystem::temp_directory_path() / ("korva-bench-" + std::to_string(::getpid())))
        .string();
  }
  int64_t size_ = 0;
};

void BM_SameContent_EqualFiles(benchmark::State& state) {
  EqualPair pair;
  TFileStream a(pair.A(), TFileMode::fmOpenRead), b(pair.B(), TFileMode::fmOpenRead);
  for (auto _ : state) benchmark::DoNotOptimize(SameContent(a, b));
  state.SetBytesProcessed(state.iterations() * 2 * pair.Size());
}
BENCHMARK(BM_SameContent_EqualFiles)->Unit(benchmark::kMillisecond);

}  // namespace
