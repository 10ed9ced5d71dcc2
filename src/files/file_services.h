#pragma once

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_state.h"

// The platform's file services that a run needs beside the streams: listing a folder's files,
// the existence test, copy with replace, delete, and the system's error numbers. One
// implementation per platform (posix/, windows/). Paths and names are bytes, passed through to
// the system as they are. On Windows they are UTF-8, turned into UTF-16 at the system's calls.
// A folder text is a prefix to which a name is appended (empty for the current folder). Only
// regular files count as files here: not folders, symbolic links, FIFOs, sockets or devices.
// So a run never hangs on a FIFO, nor follows a link out of its folders.
namespace file_services {

#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
// The characters the last of which starts a name's extension when it is a dot.
inline constexpr const char* kExtensionDelimiters = ".\\:";
// A folder text ending in either already ends in a separator: the system takes `/` for `\`.
inline bool IsPathSeparator(char c) {
  return c == '\\' || c == '/';
}
// The system's error number for a name that is taken (ERROR_FILE_EXISTS).
inline constexpr int kNameTakenError = 80;
// Whether an error number says that a file may not be written: ERROR_ACCESS_DENIED (what the
// read-only attribute gives), ERROR_WRITE_PROTECT.
inline bool SaysReadOnly(int error) {
  return error == 5 || error == 19;
}
#else
inline constexpr char kPathSeparator = '/';
inline constexpr const char* kExtensionDelimiters = "./";
inline bool IsPathSeparator(char c) {
  return c == '/';
}
inline constexpr int kNameTakenError = EEXIST;
inline bool SaysReadOnly(int error) {
  return error == EACCES || error == EPERM || error == EROFS;
}
#endif

// What a file service that can fail returns: success, or the system's error number for its
// failure (errno on POSIX, a GetLastError value on Windows), carried with the result so that
// nothing done in between can overwrite it.
class [[nodiscard]] TResult {
 public:
  static TResult Success() { return TResult(0); }
  // A failure always carries a number: should the system give none, it is -1.
  static TResult Failure(int error) { return TResult(error != 0 ? error : -1); }
  // The failure of a copy whose name the file system refused: it cannot hold that name (a
  // `?` or `:` on FAT, exFAT or NTFS).
  static TResult NameNotHeld(int error) {
    TResult result = Failure(error);
    result.nameNotHeld_ = true;
    return result;
  }

  bool Ok() const { return error_ == 0; }
  explicit operator bool() const { return Ok(); }
  // The system's error number; 0 on success.
  int Error() const { return error_; }
  bool SaysNameNotHeld() const { return nameNotHeld_; }

 private:
  explicit TResult(int error) : error_(error) {}
  int error_;
  bool nameNotHeld_ = false;
};

// What a folder's listing says it holds.
struct TFolderListing {
  // The names of its regular files, in the order the file system returns them.
  std::vector<std::string> regularFiles;
  // The names of everything else in it (folders, links, FIFOs...), "." and ".." aside.
  std::vector<std::string> otherEntries;
  // The system's error number when the folder was opened but could not be read to its end:
  // then a name listed in neither may still be there. Else 0; a folder that does not exist
  // or cannot be opened lists nothing, with 0 here.
  int readError = 0;
};

TFolderListing ListFolder(const std::string& folder);

// What stands at a path, for a run that must not take "the system cannot tell" for "nothing".
enum class TFileKind {
  kRegularFile,
  kNothing,        // no entry of that name (nor a folder on the way to it)
  kSomethingElse,  // a folder, a link, a FIFO, a socket or a device
  kUnknown,        // the system failed to tell: `error` says why
};

struct TKindResult {
  TFileKind kind;
  int error;  // the system's error number when the kind is unknown, else 0
};

// What stands at `path` itself (a link is not followed).
TKindResult KindOf(const std::string& path);

struct TStateResult {
  TFileState state;
  bool folder = false;
  int error = 0;  // the system's error number when the state could not be had, else 0
};

// The state of the file or folder at `path`; a link is followed, as a folder text the user
// gives may be one.
TStateResult StateOf(const std::string& path);

// True when the error number of a failed look says that nothing is at the path. That is: no
// entry of that name, a file where a folder should be on the way to it, or a name too long to
// be one.
bool SaysNothingThere(int error);

// True when an error number of a failed open or copy says that the run as a whole cannot go
// on. The disk failed to read or write, or is full; or the system is out of handles or memory.
// Any other failure is the one file's trouble: no permission, a name too long, a file gone.
bool SaysRunCannotGoOn(int error);

// True when an error number says that a name or path is too long for the file system.
bool SaysNameTooLong(int error);

// Succeeds when the folder (a prefix, as ListFolder takes it) can be opened for listing;
// else the system's error number.
TResult CheckListable(const std::string& folder);

// Succeeds when this process may write the regular file at `path`; else the system's error
// number, which SaysReadOnly tells apart from a look that failed.
TResult CheckWritable(const std::string& path);

// Copies the file `from` to `to` (StartCopy, FinishCopy) and makes the name durable too.
// `bytes`, when given, is set to the number of bytes copied.
TResult CopyFileReplacing(const std::string& from, const std::string& to, int64_t* bytes = nullptr);

// A copy of a file on its way to a name: its bytes are in a file of its own beside that name
// and are being written out to stable storage. FinishCopy gives it the name once they are
// there, so that several copies are written out together rather than each waited for in turn.
// A copy not finished is removed when it is destroyed.
// Whether a copy, once finished, replaces what has its name or only takes a name that is free.
enum class TNaming { kReplacing, kOnlyIfFree };

class TCopyUnderWay {
 public:
  // The original as the copy found it: which file, its size and last write.
  const TFileState& Original() const { return original_; }

  TCopyUnderWay() = default;
  ~TCopyUnderWay();
  TCopyUnderWay(TCopyUnderWay&& other) noexcept;
  TCopyUnderWay& operator=(TCopyUnderWay&& other) noexcept;
  TCopyUnderWay(const TCopyUnderWay&) = delete;
  TCopyUnderWay& operator=(const TCopyUnderWay&) = delete;

 private:
  friend TResult StartCopy(const std::string& from, const std::string& to, TCopyUnderWay& copy);
  friend TResult FinishCopy(TCopyUnderWay& copy, TNaming naming);
  // Closes and removes the file of its own, if there is one.
  void Drop();

  std::string scratch_;  // the file of its own, beside `to_`; empty when there is none
  std::string to_;
  intptr_t native_ = -1;  // the descriptor or handle it is written through, while open
  TFileState original_;
};

// Copies the file `from` into `copy`, on its way to the name `to` (see TCopyUnderWay), which
// must be empty. A file `from` that ends before the size it had when the copy started fails
// the copy (EIO on POSIX), as a failed read does; `copy` then stays empty.
TResult StartCopy(const std::string& from, const std::string& to, TCopyUnderWay& copy);

// Waits until the copy's bytes are on stable storage, then gives it its name, replacing what
// that names: a reader sees what was there before or the whole copy, never a part. With
// kOnlyIfFree it takes the name only when nothing has it, in one step with the look, and else
// fails with kNameTakenError. The name is not durable yet when it returns, only once its
// folder is flushed (FlushFolderOf); until then a power cut may leave the name as it was, never
// with a part of the copy. A name the file system cannot hold fails it with
// TResult::NameNotHeld. `copy` is empty afterwards, whether it succeeds or not.
TResult FinishCopy(TCopyUnderWay& copy, TNaming naming = TNaming::kReplacing);

// Whether a name is one this layer gives a copy under way (".korva-" and six characters).
bool IsScratchName(const std::string& name);

// Removes the copy under way at `path` that a run which stopped left behind. A copy that a
// live run holds is left alone, and so is whatever the system cannot open. True when it was
// removed.
bool RemoveAbandonedCopy(const std::string& path);

// Flushes the entries of the folder that holds `path`, so that the names given, moved or
// removed in it before stay so after a power cut.
TResult FlushFolderOf(const std::string& path);

// Deletes the file.
TResult RemoveFile(const std::string& path);

// Gives the file `from` the name `to`, replacing a file that has it, in one step: a reader sees
// the file under one name or the other, never neither. Not made durable: after a power cut
// the file may be back under its old name.
TResult RenameFileReplacing(const std::string& from, const std::string& to);

// The system's text for an error number.
std::string SystemErrorText(int error);

}  // namespace file_services
