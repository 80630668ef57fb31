// The purge and the web application's operations run by root on a data root that the web
// application's user owns, as a cron job of root's runs the purge: everything root makes there is
// that user's, so that the same operations then work for the user.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/nippo/e2e_fixture.h"

namespace q8test {
namespace {

namespace fs = std::filesystem;

// The web application's user: nobody, whom nothing else in the suite runs as.
constexpr uid_t kWebUser = 65534;
constexpr gid_t kWebGroup = 65534;

const std::vector<std::string> kSample = SampleOptions(12, 5, 3);

// root itself and every entry below it, links not followed.
std::vector<std::string> Entries(const std::string& root) {
  std::vector<std::string> paths{root};
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it)
    paths.push_back(it->path().string());
  return paths;
}

void GiveTree(const std::string& root) {
  for (const std::string& path : Entries(root))
    ASSERT_EQ(lchown(path.c_str(), kWebUser, kWebGroup), 0) << path;
}

// The entries not owned by the web application's user and group, with their owners.
std::vector<std::string> NotTheWebUsers(const std::string& root) {
  std::vector<std::string> found;
  for (const std::string& path : Entries(root)) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || st.st_uid != kWebUser || st.st_gid != kWebGroup)
      found.push_back(path.substr(root.size()) + " " + std::to_string(st.st_uid) + ":" +
                      std::to_string(st.st_gid));
  }
  return found;
}

// The users with a user record.
std::vector<std::string> Users(const SampleRoot& sample) {
  std::vector<std::string> uids;
  for (const auto& entry : fs::directory_iterator(sample.Path("data/q8user")))
    if (fs::exists(entry.path() / "info")) uids.push_back(entry.path().filename().string());
  return uids;
}

// The web side's operations and a purge, each run by one user on the root: every kind of file the
// tool and the library make, the log file by a delete that fails.
void RunEverything(const SampleRoot& sample, const std::string& month, const std::string& uploads,
                   const RunAs* as) {
  const std::string& root = sample.root();
  EXPECT_EQ(RunProgram(ToolPath(), {root, month}, nullptr, "", as), 0);
  EXPECT_EQ(sample.Status(), StatusBytes(0));

  const std::string report =
      "tanto=1\ncdealer=5\nsdate=20240305\notherto=2,3\ncopyto=4\n"
      "parts=4,5\nattachdir=" +
      uploads + "\nattach=a.txt,b.txt\n";
  std::string out;
  ASSERT_EQ(RunProgram(ProbePath(), {"nippo", root, "add"}, &out, report, as), 0) << out;
  const std::string kept = out.substr(0, out.find('\n'));
  ASSERT_EQ(RunProgram(ProbePath(), {"nippo", root, "add", kept}, &out, report, as), 0) << out;
  const std::string gone = out.substr(0, out.find('\n'));
  EXPECT_EQ(
      RunProgram(ProbePath(), {"nippo", root, "modify", kept}, &out, report + "copyto=6\n", as), 0)
      << out;
  EXPECT_EQ(RunProgram(ProbePath(), {"nippo", root, "delete", gone}, &out, "", as), 0) << out;
  EXPECT_EQ(RunProgram(ProbePath(), {"nippo", root, "delete", "999999"}, &out, "", as), 1);

  std::vector<std::string> lock{"paperlock", root};
  for (const std::string& uid : Users(sample)) lock.push_back(uid);
  Child locker(ProbePath(), lock, as);
  EXPECT_EQ(locker.ReadLine(), "locked");
  locker.CloseInput();
  EXPECT_EQ(locker.Wait(), 0);

  EXPECT_EQ(RunProgram(ProbePath(), {"status", root, "0"}, nullptr, "", as), 0);
  EXPECT_EQ(RunProgram(ProbePath(), {"datafile", root, "probe", "set", "1", "text", month}, nullptr,
                       "", as),
            0);
}

TEST(E2EOwner, WhatRootMakesInTheWebUsersRootStaysTheWebUsers) {
  if (geteuid() != 0) GTEST_SKIP() << "not run as root: only root can make files for another user";
  SampleRoot sample(kSample);
  // The web application's user reaches the root and the uploads through the test's directory.
  ASSERT_EQ(chmod(sample.temp().path().c_str(), 0755), 0);
  const std::string uploads = sample.temp().path() + "/uploads";
  fs::create_directories(uploads);
  WriteFileBytes(uploads + "/a.txt", "a\n");
  WriteFileBytes(uploads + "/b.txt", "b\n");
  const std::vector<std::string> users = Users(sample);
  ASSERT_FALSE(users.empty());
  // Made by root below, beside the reports' files: the users' lock folders and files, the status
  // record and the log file.
  for (const std::string& uid : users)
    fs::remove_all(sample.Path("data/q8user/" + uid + "/q8nippo"));
  ASSERT_FALSE(fs::exists(sample.Path("data/q8nippo/status")));
  ASSERT_FALSE(fs::exists(sample.Path("log/q8nippodel.log")));
  GiveTree(sample.root());
  GiveTree(uploads);

  {
    SCOPED_TRACE("root");
    RunEverything(sample, "202401", uploads, nullptr);
  }
  EXPECT_TRUE(fs::exists(sample.Path("log/q8nippodel.log")));
  for (const std::string& uid : users)
    EXPECT_TRUE(fs::exists(sample.Path("data/q8user/" + uid + "/q8nippo/locksts"))) << uid;
  EXPECT_EQ(NotTheWebUsers(sample.root()), std::vector<std::string>{});

  const RunAs web{kWebUser, kWebGroup};
  const std::string logBefore = ReadFileBytes(sample.Path("log/q8nippodel.log"));
  {
    SCOPED_TRACE("the web application's user");
    RunEverything(sample, "202402", uploads, &web);
  }
  EXPECT_GT(ReadFileBytes(sample.Path("log/q8nippodel.log")).size(), logBefore.size());
  EXPECT_EQ(NotTheWebUsers(sample.root()), std::vector<std::string>{});
}

}  // namespace
}  // namespace q8test
