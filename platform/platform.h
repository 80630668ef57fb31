// The operating-system seam.
//
// The library was written against the Windows file, process and time services. This layer keeps
// their semantics on Linux: handles with an access, a share mode and a disposition whose share
// modes hold between processes and between two handles of one process, Windows-like error kinds,
// '\' paths, directory search with Windows matching, copy, pause, tick count and process id.
// Nothing above this layer calls the operating system for these services directly, so a test can
// replace the pause and the clock and make chosen calls fail through one `Env`.
//
// Run as root, every file and folder that a call of this layer makes (CreateFile,
// CreateFileWithBytes, CopyFile's target, MakeDir, AppendText) gets the owner and group of
// the folder it is made in, set through its own descriptor (platform/owner.h): a data root belongs
// to the web application's user, who could not use what root left owned by root. A new file or
// folder that cannot be handed over is removed again and the call fails with kAccessDenied
// (EACCES). The handing over is part of the call that makes the file and is consulted with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The error kind of the last failed call of this thread (GetLastError on Windows).
enum class Error {
  kNone = 0,
  kFileNotFound,      // the file is missing
  kPathNotFound,      // a directory on the way is missing
  kAccessDenied,      // permissions, a directory opened as a file, a held file removed or renamed
  kSharingViolation,  // another handle's share mode refuses this open
  kLockViolation,
  kFileExists,  // create-new of an existing file
  kDirNotEmpty,
  kDirectory,  // a search of "dir\*.*" where dir is a file (ERROR_DIRECTORY)
  kNoMoreFiles,
  kDiskFull,
  kIoError,
  kOther,
  kBadHandle,     // a handle this layer did not open, or one already closed
  kTooManyFiles,  // the process or the system has no descriptor left (EMFILE, ENFILE)
};

Error GetLastError();
void SetLastError(Error error);
// The text of an error kind, for diagnostics ("" for kNone).
const char* ErrorText(Error error);

// Access, share and disposition as CreateFileA takes them.
enum Access : unsigned { kAccessRead = 1, kAccessWrite = 2, kAccessReadWrite = 3 };
enum Share : unsigned { kShareNone = 0, kShareRead = 1, kShareWrite = 2, kShareReadWrite = 3 };
enum class Disposition { kCreateNew, kCreateAlways, kOpenExisting, kOpenAlways };
enum class Whence { kBegin, kCurrent, kEnd };

// A handle is a descriptor number; kInvalidHandle plays INVALID_HANDLE_VALUE.
using Handle = int;
constexpr Handle kInvalidHandle = -1;

// Opens or creates a file. A refused share gives kInvalidHandle with kSharingViolation at once;
// callers decide whether to retry. A directory gives kAccessDenied, and so does write access to a
// file without its owner's write permission (the read-only attribute), whoever the caller is.
// Create-always empties the file only once the share check has let the open through.
Handle CreateFile(const std::string& path, unsigned access, unsigned share,
                  Disposition disposition);
// Opens an existing file as CreateFile with kOpenExisting does, for a file that others can put in
// place: a final symbolic link is not followed, a FIFO or a device does not block the open, and
// anything but a regular file gives kAccessDenied. Consulted as kOpen.
Handle OpenRegularFile(const std::string& path, unsigned access, unsigned share);
// Creates a new file holding bytes, as create-new followed by a write of them, except that the file
// gets its name only once it holds them and its share locks: no other handle ever opens it short
// of its bytes (on a file system that cannot make a file without a name, it is created and then
// written). kFileExists for an existing name. Consulted as kOpen, then kWrite.
Handle CreateFileWithBytes(const std::string& path, unsigned access, unsigned share,
                           const std::string& bytes);
// Removes the file of a handle that this process holds open, by the name it was opened with,
// and keeps the handle open (a handle with delete access, as SetFileInformationByHandle removes
// its file). kSharingViolation while another handle holds the file; kFileNotFound when the name
// no longer names it. Consulted as kRemove.
bool RemoveByHandle(Handle handle);
// Reads until `size` bytes or the end of the file; *done is 0 at the end.
bool ReadFile(Handle handle, void* buffer, size_t size, size_t* done);
bool WriteFile(Handle handle, const void* buffer, size_t size, size_t* done);
// Moves the file pointer; the new position goes to *position when given.
bool SetFilePointer(Handle handle, int64_t offset, Whence whence, int64_t* position = nullptr);
bool SetEndOfFile(Handle handle);
// The size in bytes, or -1 on failure.
int64_t GetFileSize(Handle handle);
// Writes the file's bytes through to the disk (FlushFileBuffers), so that they survive a power
// loss; process death alone keeps every write that returned.
bool FlushFileBuffers(Handle handle);
// Writes a directory's entries through to the disk: a file just created or removed there keeps
// its existence or its absence through a power loss. 0, or -1 with errno.
int FlushDirectory(const std::string& path);
// Raises the number of handles this process may hold open to the most the system lets it raise
// it to (the soft descriptor limit to the hard one). False when it could not.
bool RaiseHandleLimit();
// Closes the handle and so ends its share locks; an injected failure is reported after closing.
bool CloseHandle(Handle handle);

// The side of a copy that failed.
enum class CopySide {
  kNone,    // the copy succeeded
  kSource,  // reading `from`: a failed read, or a handle that cannot be read
  kTarget,  // writing `to`: a failed or short write, a handle that cannot be written, or the
            // very file of `from`
};

// Copies from the current position of `from` to its end into `to` at its current position, and
// leaves both file pointers past what was copied. The kernel copies where it can (sharing the
// blocks on a file system that offers it); elsewhere the bytes pass through memory. The Env is
// consulted once a block of a megabyte, as a loop of ReadFile and WriteFile would consult it: kRead
// on `from` for every block and for the read that finds the end, kWrite on `to` for every block
// that carries bytes. A failed read or write, or a short one, fails the copy and leaves the file
// pointers where it stopped; so do two handles of one file. *copied, when given, is the number of
// bytes that reached `to`, also after a failure; *failed, when given, the side that failed, told
// apart as a loop of ReadFile and WriteFile tells them (a kernel copy that fails retries its block
// through memory, where a read and a write fail on their own). errno is left as such a loop leaves
// it: set only by a call that failed the copy.
bool CopyHandle(Handle from, Handle to, int64_t* copied, CopySide* failed = nullptr);

// Copies a file: the source is opened for reading sharing reads (a file held for update reports a
// sharing violation), the target written with fail-if-exists or replace; a short read or write
// is a failure.
bool CopyFile(const std::string& from, const std::string& to, bool failIfExists);

// One entry of a directory search.
struct FindData {
  std::string name;
  bool isDirectory = false;
  bool isReadOnly = false;
  bool isSymlink = false;  // reported as what it is and never followed
};

// Lists the entries matching a pattern such as "dir\*.*", "dir\prefix*.*" or "dir\prefix*" as
// FindFirstFileA/FindNextFileA would, "." and ".." left out, in the order of an NTFS directory
// (names compared with ASCII letters folded). False with the error kind set:
// kPathNotFound for a missing directory, kDirectory for a path that is a file, kFileNotFound for
// no match.
bool FindFiles(const std::string& pattern, std::vector<FindData>* entries);

// The runtime's file functions: 0 on success, -1 with errno set as the C runtime sets it.
// Remove, Rename and CopyFile open the file for a moment to see its holders. Closing any
// descriptor of a file drops SQLite's POSIX locks on it in this process, so none of them may be
// used on a database file while a connection has it open; use Stat for its size.
// Remove and Rename fail with EACCES while any handle, of any process, holds the file open.
// As on Windows, Remove refuses a directory and a read-only file with EACCES and removes a
// symbolic link itself; Rename never replaces an existing target (EEXIST).
int Remove(const std::string& path);
int Rename(const std::string& from, const std::string& to);
int MakeDir(const std::string& path);
int RemoveDir(const std::string& path);
struct FileStat {
  int64_t size = 0;
  bool isDirectory = false;
  bool isSymlink = false;  // only LinkStat reports a link; Stat follows it
  int64_t modified = 0;    // seconds since the epoch
  uint64_t device = 0;     // the file system that holds it
};
int Stat(const std::string& path, FileStat* stat);
// Stat of path itself: a final symbolic link is described as a link, not followed (the links on
// the way are). The Env sees it as kStat.
int LinkStat(const std::string& path, FileStat* stat);
// Whether path names the file-system root by what it resolves to rather than by its text:
// "/x/..", "link/." and a link to the root are the root too.
bool IsFileSystemRoot(const std::string& path);

// Whether path, by what it resolves to (links followed, "." and ".." taken), is dir itself or
// lies somewhere below it. A path that does not exist is judged by its directory. False when
// dir or the path's directory cannot be resolved.
bool IsWithinDirectory(const std::string& path, const std::string& dir);

// Appends text to a file as the Windows runtime's text mode writes it (every LF reaches the file
// as CR LF), creating the file when missing, in one append-mode write so that entries of two
// processes never interleave. 0 or -1 with errno.
int AppendText(const std::string& path, const std::string& text);

// Time and process.
void Sleep(uint32_t milliseconds);
uint32_t GetTickCount();  // milliseconds from a monotonic clock; wraps at 2^32
int GetCurrentProcessId();
// How many descriptors this process may hold open at once now (the soft limit); INT64_MAX when
// unlimited or unknown.
int64_t OpenFileLimit();

// A calendar time as GetLocalTime fills a SYSTEMTIME: month 1-12, day 1-31.
struct LocalTime {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
};
// The local time now.
LocalTime GetLocalTime();

// Fills buffer with size bytes from the system's random source (getrandom), fit for ids that
// must not be guessed. False with kOther when the source fails.
bool GetRandomBytes(void* buffer, size_t size);

// The operating-system form of a path: every '\' that is a character of its own becomes '/'. The
// path is split into characters as PathReading does (platform/path_text.h): the data root on its
// own, the '\' appended after it and those given as '/' in it always separators, each piece as
// UTF-8 when it is well-formed UTF-8 and as Shift_JIS otherwise, so that the second byte of
// 0x95 0x5C stays.
std::string NativePath(const std::string& path);
// The data root as the system built it, '\' appended; "" for none. separators: the places in
// prefix of the '\' that were given as '/', each a separator whatever byte precedes it.
void SetNativeRoot(const std::string& prefix, const std::vector<size_t>& separators = {});

// The calls a test can make fail. GetFileSize is kStat; CopyFile and Rename are consulted once
// with the text from + "\n" + to, so that a path part of either side matches.
enum class Op {
  kOpen,
  kRead,
  kWrite,
  kSeek,
  kTruncate,
  kClose,
  kCopy,
  kFind,
  kRemove,
  kRename,
  kMakeDir,
  kRemoveDir,
  kStat,
  kAppend,
  kRandom,  // consulted with the path ""
  kFlush,
};
// The name of a call a test can make fail ("stat", "find", ...), for naming the call of a sweep's
// failing point.
const char* OpText(Op op);

// The seam. The default Env uses the real pause and clock and injects nothing; a test installs
// its own with ScopedEnv.
class Env {
 public:
  virtual ~Env();
  virtual void Sleep(uint32_t milliseconds);
  virtual uint32_t TickCount();
  virtual LocalTime Now();
  // True when all size bytes were filled.
  virtual bool RandomBytes(void* buffer, size_t size);
  // Called before every operation; a value other than kNone makes the call fail with that kind
  // (and the matching errno for runtime-style calls) without touching the file system.
  virtual Error Inject(Op op, const std::string& path);
};

Env* DefaultEnv();
Env* CurrentEnv();

// Installs an Env for its lifetime and puts the previous one back.
class ScopedEnv {
 public:
  explicit ScopedEnv(Env* env);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  Env* previous_;
};

// ---------------------------------------------------------------------------------------------
// Process-wide state of this layer
//
// The layer keeps little beside what the system keeps; what it keeps is one per process. The
// layers above list theirs in core/object/cq8app.h.
//
//   Env in force    (env.cpp)   Set by ScopedEnv for its scope (tests, q8probe's killable runs,
//                               the benchmarks); read by every call of this layer through
//                               CurrentEnv, the system's own DefaultEnv when none is set. Tests
//                               restore it by ScopedEnv's destructor, which puts back the one it
//                               found.
//   native root     (path.cpp)  Set by SetNativeRoot, which only SetBasePaths calls (the entry
//                               function, q8probe, q8sample, tests); read by NativePath and by
//                               every PathReading, which points into it (so it is never set while
//                               a reading lives). Tests restore it through ScopedDataRoot, or
//                               SetNativeRoot("") after a table of roots.
//   handle table    (file.cpp)  What each open handle was opened for. CreateFile adds, CloseHandle
//                               removes, ReadFile, WriteFile and the fault matching read it;
//                               nothing restores it, as a closed handle leaves no entry.
//   last error      (env.cpp)   Per thread, not per process: each thread reads its own failures.
//   run as root     (owner.cpp) Whether what is made is handed to its folder's owner: asked of
//                               the system at the first file or folder made and kept; a process
//                               that changes its user afterwards keeps the first answer.
//
// Threads: the tool and q8probe run one thread; tests call this layer from helper threads, so
// the Env pointer is atomic and the handle table is under a mutex. The native root is set before
// any work and only read after; setting it while another thread converts paths is a race.
// Ownership: whoever installs an Env owns it, and it must outlive its ScopedEnv. The default Env
// and the handle table belong to the layer; the table is never destroyed, so that static
// destructors that still close handles find it.

}  // namespace platform
