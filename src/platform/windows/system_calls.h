#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

// The Windows system calls of the streams and the file services, with the test hooks
// (platform/io_faults.h) in one place. The fault switch may fail each call, counted as one
// operation. A call that changed stable storage reports the change once it has succeeded.
// Each answers as its system call does, with the system's last error set on failure. A
// failure the switch injects is ERROR_IO_DEVICE, or the error the test gave it, and the call
// is not made.
//
// The layers make only two kinds of call directly. One is a close whose failure nobody can act
// on: in a destructor, or dropping a copy that failed. The other is a look at a file's
// attributes, or a change of them, that lets a later call through (a read-only flag taken off
// before a delete); that call reports its failure.
//
// Paths are the system's (SystemPath). `reported` names the file in the change report as the
// program named it, for a call on a handle the file the handle was opened as.
namespace system_calls {

// CreateFileW of a file or folder that exists.
HANDLE Open(const std::wstring& path, DWORD access, DWORD share, DWORD flags);
// CreateFileW with CREATE_NEW: a file that did not exist.
HANDLE CreateNew(const std::wstring& path, const std::string& reported, DWORD access, DWORD share,
                 DWORD flags);

// GetFileInformationByHandle.
bool InformationOf(HANDLE file, BY_HANDLE_FILE_INFORMATION& info);
// The same of the file or folder at `path`, through a handle of its own that asks for no access
// and shares everything, so that no other program's hold refuses it.
bool InformationAt(const std::wstring& path, BY_HANDLE_FILE_INFORMATION& info);
// FindFirstFileW of one entry, as its folder lists it.
bool LookUp(const std::wstring& path, WIN32_FIND_DATAW& entry);
DWORD AttributesOf(const std::wstring& path);  // GetFileAttributesW
// FindFirstFileW of a folder's listing; FindNextFileW.
HANDLE OpenListing(const std::wstring& pattern, WIN32_FIND_DATAW& entry);
bool ReadListing(HANDLE listing, WIN32_FIND_DATAW& entry);

// ReadFile and WriteFile at an offset; a handle opened without FILE_FLAG_OVERLAPPED makes them
// synchronous.
bool ReadAt(HANDLE file, int64_t offset, void* buffer, DWORD count, DWORD& got);
bool WriteAt(HANDLE file, const std::string& reported, int64_t offset, const void* bytes,
             DWORD count, DWORD& written);
// SetEndOfFile at `length`.
bool SetLength(HANDLE file, const std::string& reported, int64_t length);
// SetFileInformationByHandle of the file's attributes and times.
bool SetBasicInformation(HANDLE file, FILE_BASIC_INFO& basic);
bool FlushFile(HANDLE file, const std::string& reported);  // FlushFileBuffers
// FlushFileBuffers of a folder's handle. A file system without a flush of folders (some
// network redirectors, ERROR_INVALID_FUNCTION) keeps its entries by its own means: that counts
// as done.
bool FlushFolder(HANDLE folder, const std::string& reported);
// CloseHandle. The handle is released even when the system reports a failure, as is a failure
// the switch injects, which comes after the release.
bool Close(HANDLE handle);

// MoveFileExW.
bool Rename(const std::wstring& from, const std::wstring& to, DWORD flags,
            const std::string& reportedFrom, const std::string& reportedTo);
bool Delete(const std::wstring& path, const std::string& reported);  // DeleteFileW

}  // namespace system_calls
