// korva-gen: writes synthetic pairs of history folders for tests, benchmarks and the README.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "history_generator.h"
#include "history_sample.h"

using namespace history_gen;
namespace fs = std::filesystem;

namespace {

// Printed by --help. The defaults quoted in it repeat the initializers in Options, so the two
// change together. As a raw string it ends at the first closing parenthesis directly followed by a
// double quote, so the text itself must not hold that pair.
const char* const kUsage = R"(Usage: korva-gen [OPTION]... TARGET SOURCE [SOURCE]...
       korva-gen --sample DIR [--seed N]

Writes a target and a source history folder holding the same conversations, each file
two copies of one history as two computers hold it: a shared past, then each side's own
later records. For trying out, testing and timing a run. With more than two folders,
each file is as many copies of one history, each computer with its own later records.

  --size SIZE          total size of the target folder's history files (default 16M);
                       SIZE is a byte count, or a number with K, M or G
  --files N            history files both folders hold (default 16)
  --equal N            how many of those are byte-for-byte equal in both (default 0)
  --source-only N      further history files only the source folder holds (default 0)
  --target-own PCT     percent of each target file's records that are its own, after
                       the shared past (default 2; below 100)
  --source-own PCT     the same for each source file (default 2; below 100)
  --chat               make each pair a chat between two people: short messages of one
                       kind, a fifth of them common replies ("ok", "yes", ...), and each
                       computer's own stretches of time after the shared past
  --stray PCT          percent of the gaps between records that hold stray bytes (default 0)
  --stray-prefix SIZE  stray bytes before the first record of each differing target file
  --seed N             seed of the generator; a seed always gives the same files (default 1)
  --list               print one line per file: what a run should report for it (the
                       count is the source's own records, less any of a chat's messages
                       that the merge takes for the target's same message)
  --sample DIR         write a small, readable sample pair to DIR/target and DIR/source:
                       one equal pair, three differing pairs, one file only the source
                       holds and, in both folders, a file with an extension
  --help               show this text
)";

// The command line after parsing. The three shares stay in percent, 0 to 100, and are divided by
// 100 only where a PairShape is filled. An empty sample means no sample was asked for, and then
// folders[0] is the target and the rest are sources.
struct Options {
  int64_t size = 16 << 20;
  long files = 16;
  long equal = 0;
  long sourceOnly = 0;
  double targetOwn = 2;
  double sourceOwn = 2;
  double stray = 0;
  int64_t strayPrefix = 0;
  uint64_t seed = 1;
  bool chat = false;
  bool list = false;
  std::string sample;
  std::vector<std::string> folders;
};

// Reports an error by throwing, so main prints the message and sets the exit status. Being
// noreturn, it lets callers go on as if the tested condition holds.
[[noreturn]] void Fail(const std::string& message) {
  throw std::runtime_error(message);
}

// Goes through ParseSize, so units work here too: "2K" is 2048. Text that is not a size comes back
// as -1 and fails the same range test as a count above 1000000.
long ParseCount(const std::string& option, const std::string& text) {
  const int64_t value = ParseSize(text);
  if (value < 0 || value > 1000000) Fail(option + " needs a count, not \"" + text + "\"");
  return static_cast<long>(value);
}

// Takes the whole text or nothing: "5x" parses as 5 but uses one character of two, and is refused.
double ParsePercent(const std::string& option, const std::string& text) {
  size_t used = 0;
  double value = -1;
  try {
    // stod throws invalid_argument or out_of_range, both logic errors. Then used stays 0 and value
    // stays -1, which the test below refuses. For empty text the lengths match, 0 and 0, so it is
    // the -1 that catches it.
    value = std::stod(text, &used);
  } catch (const std::logic_error&) {
  }
  // The range test is written as a negation so that "nan", which stod accepts, fails it too: every
  // comparison with NaN is false.
  if (used != text.size() || !(value >= 0 && value <= 100)) {
    Fail(option + " needs a percentage from 0 to 100, not \"" + text + "\"");
  }
  return value;
}

// A file's own share leaves room for the past it shares with the other file.
double ParseOwnShare(const std::string& option, const std::string& text) {
  const double value = ParsePercent(option, text);
  // ParsePercent has already refused anything above 100, so only 100 itself is left to catch. 99.5
  // passes and later becomes a share of 0.995.
  if (value == 100) Fail(option + " must be below 100: the two files share some past");
  return value;
}

// Options and folders may come in any order, and a repeated option keeps its last value. Rules
// that involve more than one option therefore wait until the loop is done.
Options ParseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help") {
      std::cout << kUsage;
      // Leaves from inside the loop, so the checks after it don't apply to --help. A bad option
      // earlier on the line has already failed by then.
      std::exit(0);
    }
    if (arg == "--list") {
      o.list = true;
      continue;
    }
    if (arg == "--chat") {
      o.chat = true;
      continue;
    }
    // Tests for the prefix only. An argument with a single dash, such as "-x", is taken as a
    // folder name.
    if (arg.rfind("--", 0) != 0) {
      o.folders.push_back(arg);
      continue;
    }
    if (i + 1 >= argc) Fail(arg + " needs a value");
    // Takes the next argument whatever it looks like: in "--size --list" the text "--list" is the
    // value, and ParseSize gets to refuse it.
    const std::string value = argv[++i];
    if (arg == "--size") {
      o.size = ParseSize(value);
      if (o.size < 0) Fail("--size needs a size such as 4096, 64K or 256M, not \"" + value + "\"");
    } else if (arg == "--stray-prefix") {
      o.strayPrefix = ParseSize(value);
      if (o.strayPrefix < 0) Fail("--stray-prefix needs a size, not \"" + value + "\"");
    } else if (arg == "--files") {
      o.files = ParseCount(arg, value);
    } else if (arg == "--equal") {
      o.equal = ParseCount(arg, value);
    } else if (arg == "--source-only") {
      o.sourceOnly = ParseCount(arg, value);
    } else if (arg == "--target-own") {
      o.targetOwn = ParseOwnShare(arg, value);
    } else if (arg == "--source-own") {
      o.sourceOwn = ParseOwnShare(arg, value);
    } else if (arg == "--stray") {
      o.stray = ParsePercent(arg, value);
    } else if (arg == "--seed") {
      // Digits only, because stoull by itself would accept leading blanks, a sign or trailing
      // text. Nineteen digits are at most 9999999999999999999, which fits in 64 bits, so stoull
      // below cannot run out of range. Longer text is refused, even with leading zeros.
      if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos ||
          value.size() > 19) {
        Fail("--seed needs a number, not \"" + value + "\"");
      }
      o.seed = std::stoull(value);
    } else if (arg == "--sample") {
      o.sample = value;
    } else {
      Fail("unknown option " + arg + " (see --help)");
    }
  }
  if (o.sample.empty() && o.folders.size() < 2) Fail("give a TARGET and a SOURCE folder");
  // WriteCopies has no counterpart for these three, so they are refused here instead of being
  // silently ignored.
  if (o.folders.size() > 2 && (o.list || o.sourceOnly > 0 || o.strayPrefix > 0))
    Fail("--list, --source-only and --stray-prefix take one SOURCE");
  if (!o.sample.empty() && !o.folders.empty()) Fail("--sample takes no further folders");
  if (o.equal > o.files) Fail("--equal cannot be more than --files");
  return o;
}

// Replaces a file that already exists. A failed open, write or close each leaves the stream in a
// failed state, so the one test at the end covers all three.
void WriteFile(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out.write(reinterpret_cast<const char*>(bytes.data()), std::ssize(bytes));
  // Closed by hand because buffered bytes may reach the disk only now. The destructor would close
  // too, but its failure would go unseen.
  if (out) out.close();
  if (!out) Fail("cannot write " + path.string() + ": " + std::strerror(errno));
}

// Makes missing parent folders as well. A folder that already exists is no error.
void MakeFolder(const fs::path& path) {
  std::error_code error;
  fs::create_directories(path, error);
  if (error) Fail("cannot make the folder " + path.string() + ": " + error.message());
}

void WriteSample(const Options& o) {
  const fs::path target = fs::path(o.sample) / "target";
  const fs::path source = fs::path(o.sample) / "source";
  MakeFolder(target);
  MakeFolder(source);
  std::cout << "Wrote a sample pair of history folders: " << target.string() << " and "
            << source.string() << "\n";
  for (const SampleFile& file : MakeSample(o.seed)) {
    if (file.target) WriteFile(target / file.name, *file.target);
    if (file.source) WriteFile(source / file.name, *file.source);
    std::cout << "  " << file.name << ": " << file.description << "\n";
  }
}

// More than two folders: each file as many copies of one history, one in each folder.
void WriteCopies(const Options& o) {
  for (const std::string& folder : o.folders) MakeFolder(folder);
  HistoryGenerator gen(o.seed);
  // The test keeps --files 0 from dividing by zero. With the defaults this is 16777216 / 16 =
  // 1048576 bytes a file.
  const int64_t average = o.files > 0 ? o.size / o.files : o.size;
  for (long i = 0; i < o.files; ++i) {
    const std::string name = gen.MakeFileName();
    // The remainder runs from 0 to 50, so sizes run from 75 to 125 percent of the average: file 0
    // gets 75, file 1 gets 112, file 2 gets 98. It depends on the index alone and draws nothing
    // from the generator.
    const int64_t bytes = average * (75 + static_cast<int64_t>((i * 37) % 51)) / 100;
    std::vector<Bytes> copies;
    if (i < o.equal) {
      // MakeFile runs once and its bytes are repeated for every folder. A call per folder would
      // draw different content each time.
      copies.assign(o.folders.size(), gen.MakeFile(bytes).bytes);
    } else {
      copies = gen.MakeCopies({.targetBytes = bytes,
                               .targetOwn = o.targetOwn / 100,
                               .sourceOwn = o.sourceOwn / 100,
                               .strayShare = o.stray / 100,
                               .chat = o.chat},
                              static_cast<int>(o.folders.size()));
    }
    // Copy f belongs to folder f, so the first folder gets the copy that MakeCopies builds as the
    // target.
    for (size_t f = 0; f < o.folders.size(); ++f) {
      WriteFile(fs::path(o.folders[f]) / name, copies[f]);
    }
  }
  std::cerr << "korva-gen: " << o.files << " history files in each of " << o.folders.size()
            << " folders\n";
}

// Needs exactly two folders, which the checks in ParseOptions and the branches in main ensure. All
// files come from one generator, so the order of the calls to it decides their content, and
// reordering them changes what a seed gives.
void WriteFolders(const Options& o) {
  const fs::path target = o.folders[0];
  const fs::path source = o.folders[1];
  MakeFolder(target);
  MakeFolder(source);
  HistoryGenerator gen(o.seed);

  // Files differ in size by up to a quarter either way around the average.
  const int64_t average = o.files > 0 ? o.size / o.files : o.size;
  int64_t targetTotal = 0, sourceTotal = 0, added = 0, dropped = 0;
  for (long i = 0; i < o.files; ++i) {
    const std::string name = gen.MakeFileName();
    const int64_t bytes = average * (75 + static_cast<int64_t>((i * 37) % 51)) / 100;
    // The first o.equal files are the equal ones and count towards --files: 16 files with --equal
    // 4 leave 12 differing pairs. The own shares, stray bytes and chat shape don't reach them.
    if (i < o.equal) {
      const HistoryFile file = gen.MakeFile(bytes);
      WriteFile(target / name, file.bytes);
      WriteFile(source / name, file.bytes);
      targetTotal += std::ssize(file.bytes);
      sourceTotal += std::ssize(file.bytes);
      if (o.list) std::cout << name << " files equal\n";
      continue;
    }
    const HistoryPair pair = gen.MakePair({.targetBytes = bytes,
                                           .targetOwn = o.targetOwn / 100,
                                           .sourceOwn = o.sourceOwn / 100,
                                           .strayShare = o.stray / 100,
                                           .strayPrefix = o.strayPrefix,
                                           .chat = o.chat});
    WriteFile(target / name, pair.target.bytes);
    WriteFile(source / name, pair.source.bytes);
    targetTotal += std::ssize(pair.target.bytes);
    sourceTotal += std::ssize(pair.source.bytes);
    added += pair.recordsAdded;
    dropped += pair.sourceOwnDropped;
    // A small pair can come out with neither side lacking anything: a run finds it equal.
    if (o.list && pair.target.bytes == pair.source.bytes) {
      std::cout << name << " files equal\n";
    } else if (o.list) {
      // The count can be 0 here, for instance when only the target has records of its own: the
      // bytes differ, yet the source has nothing to give.
      std::cout << name << " ------- " << pair.recordsAdded << " events added\n";
    }
  }
  // Drawn after all the pairs, so for a given seed adding --source-only leaves the other files as
  // they were. Each has the plain average as its size, without the spread used above.
  for (long i = 0; i < o.sourceOnly; ++i) {
    const std::string name = gen.MakeFileName();
    const HistoryFile file = gen.MakeFile(average);
    WriteFile(source / name, file.bytes);
    sourceTotal += std::ssize(file.bytes);
    if (o.list) std::cout << name << " - copyed\n";
  }
  // The summary goes to stderr, which keeps stdout to the lines of --list. The added count covers
  // the pairs only, not the records in files that just the source holds.
  std::cerr << "korva-gen: " << o.files << " history files (" << targetTotal << " bytes) in "
            << target.string() << ", " << o.files + o.sourceOnly << " (" << sourceTotal
            << " bytes) in " << source.string() << "; a run adds " << added
            << " records, the source files' own";
  if (dropped > 0) std::cerr << " less " << dropped << " it takes for the target's same events";
  std::cerr << "\n";
}

}  // namespace

// The whole command line is checked before any folder is made, so a bad option writes nothing. A
// failure later on leaves the files written so far in place.
int main(int argc, char** argv) {
  try {
    const Options o = ParseOptions(argc, argv);
    if (!o.sample.empty()) {
      WriteSample(o);
    } else if (o.folders.size() > 2) {
      WriteCopies(o);
    } else {
      WriteFolders(o);
    }
  } catch (const std::exception& e) {
    std::cerr << "korva-gen: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
