// korva-floor: the yardstick for a run's speed. It does a run's I/O and nothing else, with no
// parsing, so that no merge can move the same bytes faster:
//
//   korva-floor run [--keep-backups] TARGET SOURCE SIZES
//     for each history file both folders hold and that differs: the size check, the kernel's
//     copy of the target to its backup and its flush, reading backup and source whole while
//     writing as many bytes over the target as the merged file has (SIZES lists "name bytes"
//     lines, taken from a real run's result), the cut, the flush, deleting the backup (unless
//     --keep-backups). Two flushes per file: no folder is flushed.
//   korva-floor compare TARGET SOURCE
//     for each such pair: the size check and a plain loop reading both files in 64 KiB blocks
//     and comparing them.
//
// Not part of the product: failures end it with a message, and it takes its folders as given.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

void CopyWithKernel(int from, int to, int64_t size) {
  loff_t in = 0, out = 0;
  while (in < size) {
    const ssize_t n = ::copy_file_range(from, &in, to, &out, static_cast<size_t>(size - in), 0);
    if (n <= 0) Die("copy_file_range");
  }
}

void Run(const std::string& target, const std::string& source, const std::string& sizesPath,
         bool keepBackups) {
  std::map<std::string, int64_t> merged;
  std::ifstream sizes(sizesPath);
  std::string name;
  int64_t bytes;
  while (sizes >> name >> bytes) merged[name] = bytes;

  std::vector<unsigned char> a(kBlock), b(kBlock);
  for (const std::string& n : CommonHistoryFiles(target, source)) {
    const std::string targetPath = target + "/" + n;
    const std::string backupPath = targetPath + ".bak";
    int t = Open(targetPath, O_RDONLY);
    const int s = Open(source + "/" + n, O_RDONLY);
    const int64_t size = SizeOf(t);
    if (size == SizeOf(s) && SameBytes(t, s, a.data(), b.data())) {
      ::close(t);
      ::close(s);
      continue;
    }
    if (::lseek(s, 0, SEEK_SET) != 0) Die("lseek");

    const int backup = Open(backupPath, O_WRONLY | O_CREAT | O_TRUNC);
    CopyWithKernel(t, backup, size);
    if (::fsync(backup) != 0) Die("fsync");
    ::close(backup);
    ::close(t);

    const auto want = merged.find(n);
    if (want == merged.end()) {
      errno = 0;
      Die("no merged size for " + n + " in " + sizesPath);
    }
    const int old = Open(backupPath, O_RDONLY);
    t = Open(targetPath, O_WRONLY);
    int64_t left = want->second;
    // The backup's bytes go back over the target, then as many of the source's as the merged
    // file has beyond them.
    for (int in : {old, s}) {
      while (size_t got = ReadBlock(in, a.data())) {
        const size_t put = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(got)));
        WriteAll(t, a.data(), put);
        left -= static_cast<int64_t>(put);
      }
    }
    if (::ftruncate(t, want->second) != 0) Die("ftruncate");
    if (::fsync(t) != 0) Die("fsync");
    ::close(t);
    ::close(old);
    ::close(s);
    if (!keepBackups && ::unlink(backupPath.c_str()) != 0) Die("unlink");
  }
}

void Compare(const std::string& target, const std::string& source) {
  std::vector<unsigned char> a(kBlock), b(kBlock);
  int equal = 0;
  for (const std::string& n : CommonHistoryFiles(target, source)) {
    const int t = Open(target + "/" + n, O_RDONLY);
    const int s = Open(source + "/" + n, O_RDONLY);
    if (SizeOf(t) == SizeOf(s) && SameBytes(t, s, a.data(), b.data())) ++equal;
    ::close(t);
    ::close(s);
  }
  std::printf("%d files equal\n", equal);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const bool keep = argc > 2 && std::string(argv[2]) == "--keep-backups";
  if (mode == "run" && argc == 5 + keep) {
    Run(argv[2 + keep], argv[3 + keep], argv[4 + keep], keep);
  } else if (mode == "compare" && argc == 4) {
    Compare(argv[2], argv[3]);
  } else {
    std::fprintf(stderr,
                 "Usage: korva-floor run [--keep-backups] TARGET SOURCE SIZES\n"
                 "       korva-floor compare TARGET SOURCE\n");
    return 2;
  }
  return 0;
}
