// What root makes in a folder of another user is handed to that user, through the new file's own
// descriptor; what exists keeps its owner, a link to nothing is not made through, and a file that
// cannot be handed over is not left behind. A process that is not root makes its files as ever.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/platform.h"
#include "tests/test_util.h"

namespace {

// The web application's user in these tests: nobody, whom no test runs as otherwise.
constexpr uid_t kWebUser = 65534;
constexpr gid_t kWebGroup = 65534;

struct Owner {
  uid_t uid = 0;
  gid_t gid = 0;
  bool operator==(const Owner& o) const { return uid == o.uid && gid == o.gid; }
};

std::ostream& operator<<(std::ostream& os, const Owner& o) { return os << o.uid << ":" << o.gid; }

Owner OwnerOf(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return Owner{static_cast<uid_t>(-1), static_cast<gid_t>(-1)};
  return Owner{st.st_uid, st.st_gid};
}

bool Closed(platform::Handle handle) {
  return handle != platform::kInvalidHandle && platform::CloseHandle(handle);
}

// One way of making a file or folder at path; true when it was made.
struct MakeCase {
  const char* name;
  std::function<bool(const std::string& path, const std::string& source)> make;
};

const MakeCase kMakes[] = {
    {"CreateFile create-new",
     [](const std::string& p, const std::string&) {
       return Closed(platform::CreateFile(p, platform::kAccessReadWrite, platform::kShareNone,
                                          platform::Disposition::kCreateNew));
     }},
    {"CreateFile create-always",
     [](const std::string& p, const std::string&) {
       return Closed(platform::CreateFile(p, platform::kAccessWrite, platform::kShareRead,
                                          platform::Disposition::kCreateAlways));
     }},
    {"CreateFile open-always",
     [](const std::string& p, const std::string&) {
       return Closed(platform::CreateFile(p, platform::kAccessRead, platform::kShareReadWrite,
                                          platform::Disposition::kOpenAlways));
     }},
    {"CreateFileWithBytes",
     [](const std::string& p, const std::string&) {
       return Closed(platform::CreateFileWithBytes(p, platform::kAccessReadWrite,
                                                   platform::kShareNone, "bytes"));
     }},
    {"CopyFile target",
     [](const std::string& p, const std::string& s) { return platform::CopyFile(s, p, false); }},
    {"MakeDir", [](const std::string& p, const std::string&) { return platform::MakeDir(p) == 0; }},
    {"AppendText",
     [](const std::string& p, const std::string&) { return platform::AppendText(p, "x\n") == 0; }},
};

class RootMakes : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "not run as root: only root hands what it makes over";
    ASSERT_EQ(mkdir(Web().c_str(), 0755), 0);
    ASSERT_EQ(chown(Web().c_str(), kWebUser, kWebGroup), 0);
    ASSERT_EQ(mkdir(Root().c_str(), 0755), 0);
    q8test::WriteFileBytes(Source(), "source");
  }
  std::string Web() const { return dir_.Sub("web"); }
  std::string Root() const { return dir_.Sub("root"); }
  std::string Source() const { return dir_.Sub("source"); }

  q8test::TempDir dir_;
};

TEST_F(RootMakes, WhatIsMadeTakesItsFoldersOwner) {
  for (const MakeCase& c : kMakes) {
    SCOPED_TRACE(c.name);
    const std::string name = std::string("\\") + c.name;
    ASSERT_TRUE(c.make(Web() + name, Source()));
    EXPECT_EQ(OwnerOf(Web() + "/" + c.name), (Owner{kWebUser, kWebGroup}));
    // Made in a folder of root's, it stays root's.
    ASSERT_TRUE(c.make(Root() + name, Source()));
    EXPECT_EQ(OwnerOf(Root() + "/" + c.name), (Owner{0, 0}));
  }
  // A folder made in a folder just made: each in its own folder's hands.
  ASSERT_EQ(platform::MakeDir(Web() + "\\MakeDir\\inner"), 0);
  EXPECT_EQ(OwnerOf(Web() + "/MakeDir/inner"), (Owner{kWebUser, kWebGroup}));
}

TEST_F(RootMakes, WhatExistsKeepsItsOwner) {
  for (const MakeCase& c : kMakes) {
    if (std::string(c.name) == "CreateFile create-new" || std::string(c.name) == "MakeDir" ||
        std::string(c.name) == "CreateFileWithBytes")
      continue;  // these refuse an existing name
    SCOPED_TRACE(c.name);
    const std::string path = Web() + "/" + c.name;
    q8test::WriteFileBytes(path, "old");  // made by the test, as root
    ASSERT_TRUE(c.make(Web() + "\\" + c.name, Source()));
    EXPECT_EQ(OwnerOf(path), (Owner{0, 0}));
  }
}

// A link put where root makes a file would have root make one wherever it points, in a folder
// whose owner the link's owner does not decide.
TEST_F(RootMakes, NoFileIsMadeThroughALinkToNothing) {
  const std::string target = Root() + "/target";
  ASSERT_EQ(symlink(target.c_str(), (Web() + "/link").c_str()), 0);
  for (const MakeCase& c : kMakes) {
    if (std::string(c.name) == "MakeDir") continue;  // a link's name is taken: EEXIST as ever
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(c.make(Web() + "\\link", Source()));
    EXPECT_FALSE(q8test::FileExists(target));
  }
}

// capset(2) without libcap: CAP_CHOWN out of the effective and permitted sets of this process.
bool DropChown() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  data[0].effective &= ~(1u << CAP_CHOWN);
  data[0].permitted &= ~(1u << CAP_CHOWN);
  return syscall(SYS_capset, &header, data) == 0;
}

// Root that may not give files away (a user namespace, a dropped capability): a new file or
// folder left owned by root would shut the folder's owner out, so the call fails and takes it back.
TEST_F(RootMakes, WhatCannotBeHandedOverIsNotLeft) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The child reports the first case that went wrong as its exit status: 1 + its index.
    if (!DropChown()) _exit(100);
    for (size_t k = 0; k < std::size(kMakes); ++k) {
      const MakeCase& c = kMakes[k];
      errno = 0;
      const bool made = c.make(Web() + "\\" + c.name, Source());
      const bool refused = std::string(c.name) == "MakeDir" || std::string(c.name) == "AppendText"
                               ? errno == EACCES
                               : platform::GetLastError() == platform::Error::kAccessDenied;
      if (made || !refused || !std::filesystem::is_empty(Web())) _exit(static_cast<int>(k + 1));
    }
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_NE(WEXITSTATUS(status), 100) << "capset refused";
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "case " << (WEXITSTATUS(status) > 0 ? kMakes[WEXITSTATUS(status) - 1].name : "");
}

// Another process than root makes its files as its own, whoever owns the folder: q8probe run as
// the web application's user in a folder of another user that everyone may write.
TEST_F(RootMakes, AUserMakesItsOwn) {
  ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
  const std::string shared = dir_.Sub("shared");
  ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
  ASSERT_EQ(chmod(shared.c_str(), 0777), 0);
  ASSERT_EQ(chown(shared.c_str(), kWebUser - 1, kWebGroup - 1), 0);
  const q8test::RunAs web{kWebUser, kWebGroup};
  std::string out;
  ASSERT_EQ(q8test::RunProgram(q8test::ProbePath(), {"hold", shared + "/held", "rw", "rw", "0"},
                               &out, "", &web),
            0)
      << out;
  EXPECT_EQ(OwnerOf(shared + "/held"), (Owner{kWebUser, kWebGroup}));
}

}  // namespace
