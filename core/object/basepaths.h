// Where everything lives under the data root. The entry function hands the root to SetBasePaths
// before the settings are loaded; from then on the four directories are fixed for the process.
//
// With R the root after every '/' became '\' and one '\' was appended (also to a root that already
// ends in one, so "D:\grp\" gives "D:\grp\\data": the doubled separator names the same place and
// is kept as it is):
//
//   file  R "file"       attachment and report file trees
//   data  R "data"       every data-file store name is relative to it
//   page  R "page"       derived and kept; nothing in this system reads it
//   tmp   data "/" "tmp" backup copies of data files ("%s/%s", hence the '/')
#pragma once

#include <cstddef>
#include <string>

// Each directory was kept in a buffer of this many bytes, the NUL included. A root whose derived
// directories would not fit (more than 246 bytes after the conversion) is refused.
constexpr size_t kBasePathSize = 256;

// Derives the four directories from the data root. An empty root, or one too long for them,
// leaves all four empty and gives -1; the data-file store refuses to work without a data directory, so such a
// root never makes anything be written relative to the file-system root. Otherwise 0.
int SetBasePaths(const char* root);

// The directories; "" until SetBasePaths has run.
const std::string& GetFileDir();
const std::string& GetDataDir();
const std::string& GetPageDir();
const std::string& GetTmpDir();

// A file or folder under the data directory or the file directory: that directory, '\' and
// relative, as the store and the file trees name them. "" while the directory is empty (no root
// set), so that no path is ever built from the file-system root or the working directory: every
// file call refuses "".
std::string UnderDataDir(const std::string& relative);
std::string UnderFileDir(const std::string& relative);

// The default directory of the database files: the directory part of the data directory (up to
// its last '\', '/' or ':'), "\" and "datadb"; for the root D:\grp this is D:\grp\datadb.
std::string GetDefaultDBDir();
