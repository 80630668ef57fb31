// Windows share modes between open file descriptions, for this layer's own use.
//
// Every handle takes shared open-file-description locks on reserved bytes far past any real file
// size: one byte for "open at all" and one each for "holds read access", "holds write access",
// "denies read" and "denies write". A new opener asks with F_OFD_GETLK whether an exclusive lock
// on the bytes its access and share mode care about would conflict; any holder there refuses it.
// Adjacent bytes are asked about and taken as one range.
// These locks belong to the open file description, so two handles of one process conflict as
// two processes do, and the kernel drops them with the last close or the death of the process.
//
// The check and the taking of the locks must be one step, or two racing openers could both get
// in. The guard around it is an exclusive flock() of the file: unlike an exclusive byte lock it
// can be taken through a descriptor opened for reading only, and it is independent of the byte
// locks. It is held for a few system calls only, so waiting for it blocks.
#pragma once

#include <sys/stat.h>

#include <string>

#include "platform/platform.h"

namespace platform {
namespace share {

// How often an opener starts over when the path it opened was replaced before it could check it.
// A path replaced at every try would otherwise keep the opener looping for ever; past this many
// tries the call fails.
constexpr int kMaxStarts = 100;

// Holds the guard of the file behind fd for its lifetime.
class Guard {
 public:
  explicit Guard(int fd);
  ~Guard();
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

  // 0, or the errno of a guard that could not be taken (a file system without flock).
  int error() const { return error_; }

 private:
  int fd_;
  int error_ = 0;
};

// kSharingViolation when a handle of another open file description refuses this access and share
// mode, kNone when none does, or the error kind of a lock query that failed.
Error Conflicts(int fd, unsigned access, unsigned share);
// Takes the locks that announce this access and share mode; false with errno on failure.
bool Announce(int fd, unsigned access, unsigned share);
// kSharingViolation when any handle of another open file description holds the file open, kNone
// when none does, or the error kind of a lock query that failed.
Error Held(int fd);
// True when path still names the file behind fd (symbolic links followed or not).
bool SameFile(int fd, const std::string& nativePath, bool follow);
// The same, with the descriptor's fstat already at hand.
bool SameFile(const struct stat& opened, const std::string& nativePath, bool follow);

// Opens the file for this layer with the share-mode check, the locks and the re-check that the
// path still names the opened file (starting over when it was replaced meanwhile). -1 with
// *error set on failure. regularOnly: a final symbolic link is not followed and the open never
// blocks, and anything but a regular file is refused with kAccessDenied.
int Open(const std::string& nativePath, unsigned access, unsigned share, Disposition disposition,
         Error* error, bool regularOnly = false);

// Creates a new file holding bytes, its locks taken, and only then gives it its name, in one step
// that fails with kFileExists when the name exists: no other handle ever sees the file short of
// its bytes or unlocked. On a file system that cannot make a file without a name it is created
// and then written. The descriptor is open for reading and writing, past the bytes; -1 with
// *error set on failure.
int CreateWhole(const std::string& nativePath, unsigned access, unsigned share,
                const std::string& bytes, Error* error);
// Removes the file behind fd, which this process holds, by its name: kNone; kFileNotFound when the
// name names another file or none; kSharingViolation while another handle holds the file.
Error RemoveHeld(int fd, const std::string& nativePath);

// The error kind of a failed read, write, seek or stat of an open file.
Error FromIoErrno(int err);
// The error kind of a failed open(2) of nativePath: the path's own failures, else as FromIoErrno.
Error FromOpenErrno(int err, const std::string& nativePath);
// The errno value a runtime call reports for an injected error kind.
int ErrnoOf(Error error);

}  // namespace share
}  // namespace platform
