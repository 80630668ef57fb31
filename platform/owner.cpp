#include "platform/owner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace owner {
namespace {

// How often an open starts over when the name comes and goes between its create and its open of
// an existing file; a name that keeps changing fails the open past this many.
constexpr int kMaxTries = 100;

// Closes fd keeping errno: the failure being reported is an earlier call's.
void CloseKeepingErrno(int fd) {
  const int saved = errno;
  close(fd);
  errno = saved;
}

// Whether name in folderFd is still the file of fd, not followed: a new file that root has to
// take back is removed only while nobody has put another in its place.
bool StillNames(int folderFd, const std::string& name, int fd) {
  struct stat byName, byFd;
  return fstatat(folderFd, name.c_str(), &byName, AT_SYMLINK_NOFOLLOW) == 0 &&
         fstat(fd, &byFd) == 0 && byName.st_dev == byFd.st_dev && byName.st_ino == byFd.st_ino;
}

}  // namespace

bool Handing() {
  static const bool root = geteuid() == 0;
  return root;
}

int OpenFolderOf(const std::string& nativePath, std::string* name) {
  size_t end = nativePath.size();
  while (end > 1 && nativePath[end - 1] == '/') --end;  // "dir/" names dir
  const size_t slash = end == 0 ? std::string::npos : nativePath.rfind('/', end - 1);
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : nativePath.substr(0, slash);
  *name = nativePath.substr(slash == std::string::npos ? 0 : slash + 1,
                            end - (slash == std::string::npos ? 0 : slash + 1));
  if (name->empty()) {
    errno = ENOENT;
    return -1;
  }
  int fd;
  do {
    fd = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int HandOver(int fd, int folderFd) {
  struct stat folder, made;
  if (fstat(folderFd, &folder) != 0 || fstat(fd, &made) != 0) return -1;
  if (made.st_uid == folder.st_uid && made.st_gid == folder.st_gid) return 0;
  return fchown(fd, folder.st_uid, folder.st_gid);
}

int OpenCreating(const std::string& nativePath, int flags, mode_t mode) {
  std::string name;
  const int folder = OpenFolderOf(nativePath, &name);
  if (folder < 0) return -1;
  // Made here or found: only a file this call made is handed over, so the create is exclusive
  // and an existing file is opened without one.
  int fd = -1;
  bool made = false;
  for (int tries = 0; tries < kMaxTries; ++tries) {
    fd = openat(folder, name.c_str(), flags | O_EXCL, mode);
    if (fd >= 0) {
      made = true;
      break;
    }
    if (errno == EINTR) continue;
    if (errno != EEXIST || (flags & O_EXCL)) break;
    fd = openat(folder, name.c_str(), flags & ~O_CREAT, mode);
    if (fd >= 0 || (errno != ENOENT && errno != EINTR)) break;
    // Missing now, yet taken a moment ago: removed meanwhile, or a link to nothing, which stays.
    struct stat st;
    if (errno == ENOENT && fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(st.st_mode)) {
      errno = ENOENT;
      break;
    }
  }
  if (fd >= 0 && made && HandOver(fd, folder) != 0) {
    const int err = errno;
    if (StillNames(folder, name, fd)) unlinkat(folder, name.c_str(), 0);
    close(fd);
    errno = err;
    fd = -1;
  }
  CloseKeepingErrno(folder);
  return fd;
}

int MakeDir(const std::string& nativePath, mode_t mode) {
  std::string name;
  const int folder = OpenFolderOf(nativePath, &name);
  if (folder < 0) return -1;
  int result = mkdirat(folder, name.c_str(), mode);
  if (result == 0) {
    int made;
    do {
      made = openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    } while (made < 0 && errno == EINTR);
    if (made < 0 || HandOver(made, folder) != 0) {
      const int err = errno;
      // Only an empty folder goes: a link or a file put in its place, or a folder that another
      // process has filled meanwhile, stays.
      unlinkat(folder, name.c_str(), AT_REMOVEDIR);
      errno = err;
      result = -1;
    }
    if (made >= 0) CloseKeepingErrno(made);
  }
  CloseKeepingErrno(folder);
  return result;
}

}  // namespace owner
}  // namespace platform
