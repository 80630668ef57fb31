// File-system helpers over the platform layer: removing and copying directory trees, deleting by
// name prefix, making parent directories, creating and opening files with the share modes that
// are the system's locks between processes, a work copy of a file taken while it is held, and
// file sizes.
//
// Every operation reports failure as -1 (or platform::kInvalidHandle) and leaves errno behind:
// ENOENT (not found), EACCES (access refused or file in use), EEXIST (already exists), the
// runtime's own values for remove, rename, mkdir and rmdir (ENOTEMPTY, ENOTDIR, ...), EINVAL for
// a path these helpers refuse to work on, ENAMETOOLONG for a path that does not fit the path
// limits below, and EIO for any other failure. Nothing here logs; a tree operation stops at the
// first failure and keeps what it already removed or copied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"

// Longest child path (NUL included) that RemoveTree builds, and that every other helper builds.
// A search pattern ("dir\*.*") or child path that would not fit is refused with ENAMETOOLONG.
constexpr size_t kRemoveTreePathSize = 508;
constexpr size_t kTreePathSize = 512;

// Decides whether RemoveTree removes a top-level entry (true) or keeps it (false), by its name and
// kind.
using RemoveFilter = std::function<bool(const platform::FindData& entry)>;
// Decides whether CopyTree copies an entry of sourceDir into targetDir.
using CopyFilter = std::function<bool(const std::string& sourceDir, const std::string& targetDir,
                                      const platform::FindData& entry)>;

// Removes a file, or a directory with everything in it. A missing path gives 0. With a filter,
// top-level entries for which it returns false stay, and so does the directory holding them.
// A symbolic link is removed as a link; its target is never touched. An empty path and a
// file-system root are refused (EINVAL), and so is, in every tree operation, an entry whose name
// joined to its directory would name another file (a name with a '\' of its own).
int RemoveTree(const std::string& path, const RemoveFilter& filter = nullptr);

// Removes every entry of directory whose name starts with prefix (ASCII letters compared without
// case). A missing directory gives 0; no matching entry gives -1. An empty directory path, the
// root and a prefix with a separator are refused (EINVAL).
int DeleteFilesByPrefix(const std::string& directory, const std::string& prefix);

// The size of a file from stat, or -1 with errno.
int64_t GetFileSizeByStat(const std::string& path);

// What a look at a path tells. Only "not found" is absence (ENOENT, ENOTDIR: the path or a folder
// on its way is missing); a look that fails otherwise (an I/O error, no descriptor left) tells
// nothing, and a step that took it for absence would be skipped, or taken for done. Every look
// but kThere leaves errno at what it met (ENOENT or ENOTDIR for kNotThere), for the log line of
// the step it stops. Code above this layer looks at paths only through these.
enum class Look { kThere, kNotThere, kUnknown };

// Stats path into *stat (when given), following a final link unless followLink is false; a link
// not followed is described as a link.
Look LookAt(const std::string& path, platform::FileStat* stat = nullptr, bool followLink = true);

// Lists the entries of dir into *entries: kThere with its entries (none for an empty directory);
// kNotThere, no entries, when dir is missing or no directory; kUnknown, no entries, when the
// listing failed otherwise.
Look ListAt(const std::string& dir, std::vector<platform::FindData>* entries);

// Copies source over target, making target's missing directories. A missing source counts as
// done: 0, and nothing is created.
int CopyFileMakeDirs(const std::string& source, const std::string& target);

// Makes target a copy of source: files are copied and directories copied recursively, for every
// entry the filter accepts (every entry without one). Unless keepExtra is set, target entries that
// source lacks are removed first. A source that is a file or missing is handled as by
// CopyFileMakeDirs after target is removed. Symbolic links are never descended into: a link in
// source is copied as a file, which fails for a link to a directory. An empty path or the root on
// either side is refused (EINVAL).
int CopyTree(const std::string& source, const std::string& target, const CopyFilter& filter,
             bool keepExtra);

// Renames oldPath to newPath, replacing newPath when it exists.
int RenameReplace(const std::string& oldPath, const std::string& newPath);

// Makes the directory that holds path, and its missing parents. A directory that already exists
// gives -1 with EEXIST: callers call this only after an open or copy failed for a missing
// directory. A level found missing and then made by another process meanwhile counts as made.
int MakeParentDirs(const std::string& path);

// Creates an empty file, failing with EEXIST when it exists.
int CreateNewFile(const std::string& path);

// Opens an existing file for reading, sharing reads (and writes with shareWrite). A busy file is
// tried up to attempts times, pausing pauseSeconds between tries (not after the last); then EACCES.
platform::Handle OpenReadRetry(const std::string& path, int attempts, int pauseSeconds,
                               bool shareWrite);

// Opens a file for reading and writing without sharing, creating it and its directories when
// missing. A busy file is tried up to attempts times, pausing pauseSeconds after every busy try
// (the last one included); then EACCES.
platform::Handle OpenExclusiveRetry(const std::string& path, int attempts, int pauseSeconds);

// Opens a file for reading and writing while letting others read, creating it and its
// directories when missing. A busy file fails at once with EACCES.
platform::Handle OpenSharedRead(const std::string& path, int attempts);

// Opens path as OpenSharedRead (shared) or OpenExclusiveRetry does and copies its bytes into a
// fresh workPath. The returned handle, positioned at the start, is the lock on the file.
platform::Handle OpenWithWorkCopy(const std::string& path, const std::string& workPath,
                                  int attempts, int pauseSeconds, bool shared);

// Sets errno from platform::GetLastError(): ENOENT for a missing file or path, EACCES for access
// denied or a sharing violation, EEXIST for an existing file, EMFILE for no descriptor left, EIO
// for anything else. Always 0.
int SetErrnoFromLastError();

// The size of a file, or -1.0 with errno. Read with stat, so that a database file that a SQLite
// connection of this process holds is never opened (closing any descriptor of it would drop
// SQLite's locks); a directory gives EACCES.
double GetFileSizeShared(const std::string& path);
