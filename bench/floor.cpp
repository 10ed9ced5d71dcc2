// korva-floor: the yardsticks for a run's speed. Each does a run's I/O and nothing else, with
// no parsing, so that no merge can move the same bytes faster:
//
//   korva-floor run [--keep-backups] TARGET SOURCE SIZES
//     each history file both folders hold and that differs in turn: the size check, the
//     kernel's copy of the target to its backup and its flush, reading backup and source
//     whole while writing as many bytes over the target as the merged file has (SIZES lists
//     "name bytes" lines, taken from a real run's result), the cut, the flush, deleting the
//     backup (unless --keep-backups). Two flushes per file: no folder is flushed.
//   korva-floor batched [--keep-backups] [--files N] [--mib M] TARGET SOURCE SIZES
//     the order a run promises, with everything else done together. The differing files go in
//     groups of N files or M MiB of targets (32 and 64 by default, a run's own bounds). For
//     each file of a group: the size check, the kernel's copy of the target to a scratch file
//     and its writing out started. Then each copy flushed and renamed to NAME.merging, and the
//     folder flushed once. Then each target overwritten as above from NAME.merging and the
//     source, cut, and its writing out started. Then each target flushed, and its saved copy
//     renamed to NAME.bak (--keep-backups) or deleted. The folder flushed once at the end.
//   korva-floor compare TARGET SOURCE
//     for each such pair: the size check and a plain loop reading both files in 64 KiB blocks
//     and comparing them.
//
// Not part of the product: failures end it with a message, and it takes its folders as given.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr size_t kBlock = 64 * 1024;

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "korva-floor: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

int Open(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) Die("cannot open " + path);
  return fd;
}

void Close(int fd) {
  if (::close(fd) != 0) Die("close");
}

void Flush(int fd) {
  if (::fsync(fd) != 0) Die("fsync");
}

void FlushFolder(const std::string& folder) {
  const int fd = Open(folder, O_RDONLY | O_DIRECTORY);
  Flush(fd);
  Close(fd);
}

// Starts the file's writing out without waiting for it, as a run does.
void StartWriteOut(int fd) {
  if (::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE) != 0) Die("sync_file_range");
}

int64_t SizeOf(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) Die("fstat");
  return st.st_size;
}

size_t ReadBlock(int fd, unsigned char* buffer) {
  const ssize_t n = ::read(fd, buffer, kBlock);
  if (n < 0) Die("read");
  return static_cast<size_t>(n);
}

void WriteAll(int fd, const unsigned char* buffer, size_t count) {
  while (count > 0) {
    const ssize_t n = ::write(fd, buffer, count);
    if (n <= 0) Die("write");
    buffer += n;
    count -= static_cast<size_t>(n);
  }
}

// The names a run would take up: the target's regular files without an extension that the
// source holds too.
std::vector<std::string> CommonHistoryFiles(const std::string& target, const std::string& source) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(target.c_str());
  if (dir == nullptr) Die("cannot list " + target);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    struct stat st;
    if (entry->d_type == DT_REG && name.find('.') == std::string::npos &&
        ::stat((source + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      names.push_back(name);
    }
  }
  ::closedir(dir);
  return names;
}

bool SameBytes(int a, int b, unsigned char* bufferA, unsigned char* bufferB) {
  for (;;) {
    const size_t n = ReadBlock(a, bufferA);
    if (ReadBlock(b, bufferB) != n || std::memcmp(bufferA, bufferB, n) != 0) return false;
    if (n == 0) return true;
  }
}

// Opens the pair `name`; false when the two hold the same bytes (both then closed). The
// source is left at its start, the target's size in `size`.
bool OpenDiffering(const std::string& targetPath, const std::string& sourcePath, int& t, int& s,
                   int64_t& size, std::vector<unsigned char>& a, std::vector<unsigned char>& b) {
  t = Open(targetPath, O_RDONLY);
  s = Open(sourcePath, O_RDONLY);
  size = SizeOf(t);
  if (size == SizeOf(s) && SameBytes(t, s, a.data(), b.data())) {
    Close(t);
    Close(s);
    return false;
  }
  if (::lseek(s, 0, SEEK_SET) != 0) Die("lseek");
  return true;
}

void CopyWithKernel(int from, int to, int64_t size) {
  loff_t in = 0, out = 0;
  while (in < size) {
    const ssize_t n = ::copy_file_range(from, &in, to, &out, static_cast<size_t>(size - in), 0);
    if (n <= 0) Die("copy_file_range");
  }
}

// The merged files' sizes, by name.
std::map<std::string, int64_t> ReadSizes(const std::string& sizesPath) {
  std::map<std::string, int64_t> merged;
  std::ifstream sizes(sizesPath);
  std::string name;
  int64_t bytes;
  while (sizes >> name >> bytes) merged[name] = bytes;
  return merged;
}

int64_t MergedSize(const std::map<std::string, int64_t>& merged, const std::string& name) {
  const auto want = merged.find(name);
  if (want == merged.end()) {
    errno = 0;
    Die("no merged size for " + name);
  }
  return want->second;
}

// The old content's bytes go back over the target, then as many of the source's as the merged
// file has beyond them; the target is cut to that length.
void Overwrite(int t, int old, int s, int64_t mergedSize, std::vector<unsigned char>& buffer) {
  int64_t left = mergedSize;
  for (int in : {old, s}) {
    while (size_t got = ReadBlock(in, buffer.data())) {
      const size_t put = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(got)));
      WriteAll(t, buffer.data(), put);
      left -= static_cast<int64_t>(put);
    }
  }
  if (::ftruncate(t, mergedSize) != 0) Die("ftruncate");
}

void RunInTurn(const std::string& target, const std::string& source, const std::string& sizesPath,
               bool keepBackups) {
  const std::map<std::string, int64_t> merged = ReadSizes(sizesPath);
  std::vector<unsigned char> a(kBlock), b(kBlock);
  for (const std::string& n : CommonHistoryFiles(target, source)) {
    const std::string targetPath = target + "/" + n;
    const std::string backupPath = targetPath + ".bak";
    int t, s;
    int64_t size;
    if (!OpenDiffering(targetPath, source + "/" + n, t, s, size, a, b)) continue;

    const int backup = Open(backupPath, O_WRONLY | O_CREAT | O_TRUNC);
    CopyWithKernel(t, backup, size);
    Flush(backup);
    Close(backup);
    Close(t);

    const int old = Open(backupPath, O_RDONLY);
    t = Open(targetPath, O_WRONLY);
    Overwrite(t, old, s, MergedSize(merged, n), a);
    Flush(t);
    Close(t);
    Close(old);
    Close(s);
    if (!keepBackups && ::unlink(backupPath.c_str()) != 0) Die("unlink");
  }
}

struct BatchedOptions {
  bool keepBackups = false;
  size_t files = 32;
  int64_t bytes = int64_t{64} << 20;
};

// One differing file of a group, from its copy until its saved copy is set aside.
struct Pending {
  std::string targetPath;
  std::string scratchPath;
  int source;
  int copy;
  int64_t mergedSize;
};

void FinishGroup(const std::string& target, std::vector<Pending>& group,
                 const BatchedOptions& options, std::vector<unsigned char>& buffer) {
  for (Pending& p : group) {
    Flush(p.copy);
    Close(p.copy);
    if (::rename(p.scratchPath.c_str(), (p.targetPath + ".merging").c_str()) != 0) Die("rename");
  }
  // The saved copies' names on disk before any target of the group is written.
  FlushFolder(target);
  std::vector<int> written;
  for (const Pending& p : group) {
    const int old = Open(p.targetPath + ".merging", O_RDONLY);
    const int t = Open(p.targetPath, O_WRONLY);
    Overwrite(t, old, p.source, p.mergedSize, buffer);
    StartWriteOut(t);
    Close(old);
    written.push_back(t);
  }
  for (size_t i = 0; i < group.size(); ++i) {
    Flush(written[i]);
    Close(written[i]);
    Close(group[i].source);
    const std::string saved = group[i].targetPath + ".merging";
    if (options.keepBackups ? ::rename(saved.c_str(), (group[i].targetPath + ".bak").c_str()) != 0
                            : ::unlink(saved.c_str()) != 0) {
      Die("setting aside " + saved);
    }
  }
  group.clear();
}

void RunBatched(const std::string& target, const std::string& source, const std::string& sizesPath,
                const BatchedOptions& options) {
  const std::map<std::string, int64_t> merged = ReadSizes(sizesPath);
  std::vector<unsigned char> a(kBlock), b(kBlock);
  std::vector<Pending> group;
  int64_t groupBytes = 0;
  bool setAside = false;
  for (const std::string& n : CommonHistoryFiles(target, source)) {
    Pending p;
    p.targetPath = target + "/" + n;
    int t;
    int64_t size;
    if (!OpenDiffering(p.targetPath, source + "/" + n, t, p.source, size, a, b)) continue;
    p.scratchPath = target + "/.floor-" + n;
    p.copy = Open(p.scratchPath, O_WRONLY | O_CREAT | O_EXCL);
    CopyWithKernel(t, p.copy, size);
    StartWriteOut(p.copy);
    Close(t);
    p.mergedSize = MergedSize(merged, n);
    group.push_back(p);
    groupBytes += size;
    if (group.size() >= options.files || groupBytes >= options.bytes) {
      FinishGroup(target, group, options, a);
      groupBytes = 0;
      setAside = true;
    }
  }
  if (!group.empty()) {
    FinishGroup(target, group, options, a);
    setAside = true;
  }
  // The saved copies' renames and removals on disk before the run's end.
  if (setAside) FlushFolder(target);
}

void Compare(const std::string& target, const std::string& source) {
  std::vector<unsigned char> a(kBlock), b(kBlock);
  int equal = 0;
  for (const std::string& n : CommonHistoryFiles(target, source)) {
    const int t = Open(target + "/" + n, O_RDONLY);
    const int s = Open(source + "/" + n, O_RDONLY);
    if (SizeOf(t) == SizeOf(s) && SameBytes(t, s, a.data(), b.data())) ++equal;
    Close(t);
    Close(s);
  }
  std::printf("%d files equal\n", equal);
}

// A count of at least 1 from the option's argument, or 0 when it is none.
int64_t Count(const char* text) {
  char* end = nullptr;
  const long long value = std::strtoll(text, &end, 10);
  return end != text && *end == '\0' && value > 0 ? value : 0;
}

int Usage() {
  std::fprintf(stderr,
               "Usage: korva-floor run [--keep-backups] TARGET SOURCE SIZES\n"
               "       korva-floor batched [--keep-backups] [--files N] [--mib M] TARGET SOURCE "
               "SIZES\n"
               "       korva-floor compare TARGET SOURCE\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  std::vector<std::string> folders;
  BatchedOptions options;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--keep-backups" && mode != "compare") {
      options.keepBackups = true;
    } else if ((arg == "--files" || arg == "--mib") && mode == "batched" && i + 1 < argc) {
      const int64_t value = Count(argv[++i]);
      if (value == 0) return Usage();
      if (arg == "--files")
        options.files = static_cast<size_t>(value);
      else
        options.bytes = value << 20;
    } else {
      folders.push_back(arg);
    }
  }
  if (mode == "run" && folders.size() == 3) {
    RunInTurn(folders[0], folders[1], folders[2], options.keepBackups);
  } else if (mode == "batched" && folders.size() == 3) {
    RunBatched(folders[0], folders[1], folders[2], options);
  } else if (mode == "compare" && folders.size() == 2) {
    Compare(folders[0], folders[1]);
  } else {
    return Usage();
  }
  return 0;
}
