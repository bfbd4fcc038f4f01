#pragma once
// File and folder services of the platform layer, on POSIX.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

bool FileExists(const std::string& path);       // a regular file (or a link to one)
bool DirectoryExists(const std::string& path);
bool PathExists(const std::string& path);
int64_t FileSizeOf(const std::string& path);    // -1 when missing
bool CreateDir(const std::string& path);        // one level; true when it exists afterwards
bool CreateDirs(const std::string& path);       // every missing level
bool CreateEmptyFile(const std::string& path);  // creates or truncates to zero length
bool RemoveFile(const std::string& path);
bool RenamePath(const std::string& from, const std::string& to);
bool RemoveTree(const std::string& path);

bool ReadWholeFile(const std::string& path, std::string& out);
// Writes a sibling temporary file, optionally syncs it, and renames it over
// path, so readers see either the old or the new contents, never a part.
bool WriteFileAtomically(const std::string& path, const std::string& data, bool sync);
// fsync of a folder, so that a rename inside it is durable.
bool SyncDirectory(const std::string& path);
// Flushes a file's data to disk, whoever wrote it (a process that has ended
// included); false when it cannot be opened or flushed.
bool SyncFile(const std::string& path);
// The same for many files, with the folders that hold them: every file's
// writing is started before any is waited for. A file that no longer
// exists is passed over. False, with the path in failed, at the first that
// cannot be flushed.
bool SyncFilesAndFolders(const std::vector<std::string>& paths, std::string& failed);
// Writes all n bytes to fd, going on after a signal; false on an error.
bool WriteAllToFd(int fd, const char* data, size_t n);
inline bool WriteAllToFd(int fd, const std::string& data) { return WriteAllToFd(fd, data.data(), data.size()); }
// FNV-1a (64 bits) of s as 16 hex digits: a short name for a text, no
// protection against anyone who chooses the text.
std::string Fnv1aHex(const std::string& s);
// This boot of the machine; empty when unknown. Data written in this boot
// and not yet flushed is still in the page cache.
std::string CurrentBootId();

std::string IncludeTrailingSlash(const std::string& path);
std::string ExcludeTrailingSlash(const std::string& path);
std::string ExtractFilePath(const std::string& path);   // with trailing slash
std::string ExtractFileName(const std::string& path);
std::string ExtractFileExt(const std::string& path);    // with the dot, or empty
std::string ChangeFileExt(const std::string& path, const std::string& ext);
bool IsAbsolutePath(const std::string& path);
// Whether a "/"-separated path has a ".." component (which could lead out
// of the folder it is taken relative to).
bool HasDotDotComponent(std::string_view path);

struct cDirEntry {
    std::string Name;
    bool IsDir = false;
};
// Entries of a folder without "." and "..", in no particular order.
std::vector<cDirEntry> ListDirectory(const std::string& path);

// "Temp" + random 0..9999 + ".tmp" in folder, drawn again while it exists;
// the file is created (empty) so the name is taken.
std::string NewTempFileName(const std::string& folder);

std::string LastSystemError();          // strerror(errno)
std::string SystemErrorText(int err);

// The folder of the running executable, with a trailing slash.
std::string ExecutableFolder();
std::string ExecutablePath();
