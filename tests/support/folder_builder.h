#pragma once

// Builds folders of files, sub-folders and symbolic links for tests, and takes snapshots of
// them to compare before and after.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace testing_folders {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

// One entry of a folder: a regular file with its bytes, a sub-folder, or a symbolic link.
struct TEntry {
  enum class Kind { kFile, kFolder, kLink };
  Kind kind;
  std::string name;
  Bytes bytes;         // kFile
  std::string linkTo;  // kLink: the link's text, relative to the folder
};

inline TEntry File(const std::string& name, const Bytes& bytes) {
  return {TEntry::Kind::kFile, name, bytes, {}};
}
inline TEntry Folder(const std::string& name) {
  return {TEntry::Kind::kFolder, name, {}, {}};
}
inline TEntry Link(const std::string& name, const std::string& to) {
  return {TEntry::Kind::kLink, name, {}, to};
}

using TFolderSpec = std::vector<TEntry>;

// What a path puts between a folder and a name in it, as the program writes it.
#ifdef _WIN32
inline const std::string kSeparator = "\\";
#else
inline const std::string kSeparator = "/";
#endif

// A path as the code under test takes it: bytes on POSIX, UTF-8 on Windows (whose
// std::filesystem would otherwise use the ANSI code page).
inline std::string PathText(const fs::path& path) {
#ifdef _WIN32
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
#else
  return path.string();
#endif
}

inline fs::path PathFrom(const std::string& text) {
#ifdef _WIN32
  return fs::path(std::u8string(text.begin(), text.end()));
#else
  return fs::path(text);
#endif
}

// The same path in the form a test uses to make and read files at it: on Windows with the
// `\\?\` prefix, so that names ending in a space or a dot, device names such as CON and
// paths longer than 260 characters are taken as they are. (The code under test is given the
// plain path.)
inline fs::path AsListed(const fs::path& path) {
#ifdef _WIN32
  return fs::path(L"\\\\?\\" + fs::absolute(path).wstring());
#else
  return path;
#endif
}

inline void WriteFile(const fs::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// In one read: byte by byte, a sanitizer build takes seconds for the tests' many snapshots.
inline Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  Bytes bytes(static_cast<size_t>(std::max<std::streamoff>(in.tellg(), 0)));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<size_t>(in.gcount()));  // what the file holds, should it be less
  return bytes;
}

// Creates `folder` with the entries, in the order given.
inline void Build(const fs::path& folder, const TFolderSpec& entries) {
  fs::create_directories(folder);
  for (const TEntry& e : entries) {
    const fs::path path = folder / PathFrom(e.name);
    switch (e.kind) {
      case TEntry::Kind::kFile:
        WriteFile(path, e.bytes);
        break;
      case TEntry::Kind::kFolder:
        fs::create_directory(path);
        break;
      case TEntry::Kind::kLink:
        fs::create_symlink(e.linkTo, path);
        break;
    }
  }
}

// What a folder holds, one description per name: "file:" + bytes, "folder", "link:" + text.
using TSnapshot = std::map<std::string, std::string>;

inline TSnapshot Describe(const TFolderSpec& entries) {
  TSnapshot out;
  for (const TEntry& e : entries) {
    switch (e.kind) {
      case TEntry::Kind::kFile:
        out[e.name] = "file:" + std::string(e.bytes.begin(), e.bytes.end());
        break;
      case TEntry::Kind::kFolder:
        out[e.name] = "folder";
        break;
      case TEntry::Kind::kLink:
        out[e.name] = "link:" + e.linkTo;
        break;
    }
  }
  return out;
}

inline TSnapshot Snapshot(const fs::path& folder) {
  TSnapshot out;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    const std::string name = PathText(entry.path().filename());
    if (entry.is_symlink()) {
      out[name] = "link:" + fs::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      out[name] = "folder";
    } else {
      const Bytes bytes = ReadFile(entry.path());
      out[name] = "file:" + std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
  }
  return out;
}

// A fresh folder under the system's temporary folder (or under `base`) for the running test,
// removed with all it holds when the object goes.
class TTempFolder {
 public:
  explicit TTempFolder(const fs::path& base = fs::temp_directory_path()) {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // The random part keeps apart the same test run at once from several builds or checkouts.
    std::string name = std::string("korva-") + test->test_suite_name() + "-" + test->name() + "-" +
                       std::to_string(std::random_device{}());
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    path_ = base / name;
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TTempFolder() { fs::remove_all(AsListed(path_)); }
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;

  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

}  // namespace testing_folders
