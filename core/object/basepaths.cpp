#include "core/object/basepaths.h"

#include <vector>

#include "core/sjis.h"
#include "platform/platform.h"

namespace {

// The directories are process-wide and set once; a function-local static avoids any question of
// initialisation order for stores used from other static objects.
struct BasePaths {
  std::string file;
  std::string data;
  std::string page;
  std::string tmp;
};

BasePaths& Paths() {
  static BasePaths paths;
  return paths;
}

// The size of the out buffer GetDefaultDBDir was given.
constexpr size_t kDBDirSize = 1024;

}  // namespace

int SetBasePaths(const char* root) {
  std::string base = root == nullptr ? std::string() : std::string(root);
  // A '/' given in the root separates whatever byte precedes it; once it is a '\' only its place
  // says so, since after a Shift_JIS lead byte a '\' is that character's second byte.
  std::vector<size_t> separators;
  for (size_t i = 0; i < base.size(); ++i) {
    if (base[i] == '/') {
      base[i] = '\\';
      separators.push_back(i);
    }
  }
  base += '\\';
  BasePaths& paths = Paths();
  // "data" followed by "/tmp" is the longest tail; it and the NUL must fit the buffer.
  // An empty root would put the data directory at the file-system root.
  if (base.size() == 1 || base.size() + 8 + 1 > kBasePathSize) {
    paths = BasePaths();
    platform::SetNativeRoot("");
    return -1;
  }
  paths.page = base + "page";
  paths.data = base + "data";
  paths.file = base + "file";
  paths.tmp = paths.data + "/" + "tmp";
  platform::SetNativeRoot(base, separators);
  return 0;
}

const std::string& GetFileDir() { return Paths().file; }
const std::string& GetDataDir() { return Paths().data; }
const std::string& GetPageDir() { return Paths().page; }
const std::string& GetTmpDir() { return Paths().tmp; }

std::string GetDefaultDBDir() {
  return GetDirName(GetDataDir().c_str(), kDBDirSize) + "\\" + "datadb";
}

namespace {

std::string Under(const std::string& dir, const std::string& relative) {
  return dir.empty() ? std::string() : dir + "\\" + relative;
}

}  // namespace

std::string UnderDataDir(const std::string& relative) { return Under(GetDataDir(), relative); }
std::string UnderFileDir(const std::string& relative) { return Under(GetFileDir(), relative); }
