#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

// The POSIX system calls of the streams and the file services, with the test hooks
// (platform/io_faults.h) in one place. The fault switch may fail each call, counted as one
// operation. A call that changed stable storage reports the change once it has succeeded.
// Each answers as its system call does: -1 (or null) with errno on failure. A failure the
// switch injects is EIO, or the error the test gave it, and the call is not made. Calls
// interrupted by a signal are made again.
//
// The layers make a few calls directly. Locks (flock) and the start of a write-out
// (sync_file_range) change nothing on disk. A close in a destructor, or dropping a copy that
// failed, has a failure nobody can act on. And a listing looks directly at an entry whose kind
// it does not say.
//
// `path` names the file in the change report; for a call on a descriptor, it is the file the
// descriptor was opened as.
namespace system_calls {

int Open(const std::string& path, int flags, mode_t mode = 0);  // open
// open with O_CREAT | O_EXCL: a file that did not exist; EEXIST when something has the name.
int CreateNew(const std::string& path, int flags, mode_t mode);
// mkostemp: creates the file `pathTemplate` names (ending in XXXXXX, which it fills in).
int MakeTemporary(std::string& pathTemplate, int flags);

int StatOf(int fd, struct stat& st);                       // fstat
int StatAt(const std::string& path, struct stat& st);      // stat: a link is followed
int LinkStatAt(const std::string& path, struct stat& st);  // lstat: a link is not followed
int CheckWriteAccess(const std::string& path);             // faccessat(W_OK, AT_EACCESS)
DIR* OpenListing(const std::string& folder);               // opendir
// readdir: null at the end with errno 0, and on failure with errno set.
const dirent* ReadListing(DIR* listing);

ssize_t ReadAt(int fd, void* buffer, size_t count, off_t offset);  // pread
ssize_t WriteAt(int fd, const std::string& path, const void* bytes, size_t count,
                off_t offset);  // pwrite
// copy_file_range, which moves the offsets past what it copied.
ssize_t CopyRange(int in, const std::string& inPath, off_t& inOffset, int out,
                  const std::string& outPath, off_t& outOffset, size_t count);
int SetLength(int fd, const std::string& path, off_t length);  // ftruncate
int SetMode(int fd, mode_t mode);                              // fchmod
int FlushFile(int fd, const std::string& path);                // fsync
// fsync of a folder. A file system that cannot flush a folder (EINVAL) keeps its names by
// other means: that counts as done.
int FlushFolder(int fd, const std::string& folder);
// close. The descriptor is released even when the system reports a failure, as is a failure
// the switch injects, which comes after the release. An interrupted close has released it too.
int Close(int fd);

int Rename(const std::string& from, const std::string& to);  // rename
// renameat2 with RENAME_NOREPLACE: fails with EEXIST when `to` names something. A file system
// that cannot do it in one step answers EINVAL, and the caller looks first instead.
int RenameIfFree(const std::string& from, const std::string& to);
int Delete(const std::string& path);  // unlink

}  // namespace system_calls
