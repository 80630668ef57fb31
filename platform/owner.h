// What a process running as root makes, for this layer's own use.
//
// A data root belongs to the web application's user. Root makes its files and folders owned by
// root, which that user can then neither lock, rewrite nor remove: so every file and folder that
// root makes is handed to the owner and group of the folder it is made in. The folder is opened
// first and everything is done through descriptors: the new file is made in that folder and handed
// over by its own descriptor, so that a link put in place meanwhile cannot make root give away
// another file. A process that is not root makes files as it always did, with no call added.
#pragma once

#include <sys/types.h>

#include <string>

namespace platform {
namespace owner {

// Whether this process hands what it makes over: it runs as root. Asked of the system once.
bool Handing();

// open(2) of nativePath with flags that hold O_CREAT, for root: the file opened relative to its
// folder, and a file this call made given the folder's owner and group. An existing file is
// opened as it is and keeps its owner. A name that is a symbolic link to nothing is not made
// through (ENOENT): root would make a file wherever the link points. A new file that cannot be
// handed over is removed again and the open fails with fchown's errno: left owned by root, it
// would shut the folder's owner out of it. -1 with errno.
int OpenCreating(const std::string& nativePath, int flags, mode_t mode);

// mkdir(2) of nativePath for root: made in its folder's descriptor, opened without following a
// link and handed over by that descriptor. A folder that cannot be handed over is removed again
// and the call fails. 0, or -1 with errno.
int MakeDir(const std::string& nativePath, mode_t mode);

// The folder nativePath is made in, opened for *at calls (O_PATH), with the last component into
// *name. -1 with errno.
int OpenFolderOf(const std::string& nativePath, std::string* name);

// Gives the file of fd the owner and group of the folder of folderFd, unless it has them already
// (a file system that sets owners by itself, or a folder of root's). 0, or -1 with errno.
int HandOver(int fd, int folderFd);

}  // namespace owner
}  // namespace platform
