// Handles: open errors, reads and writes, the file pointer, sizes, and CopyFile.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "tests/test_util.h"

namespace {

using platform::CloseHandle;
using platform::CreateFile;
using platform::Disposition;
using platform::Error;
using platform::GetLastError;
using platform::Handle;
using platform::kInvalidHandle;

class File : public ::testing::Test {
 protected:
  File() {
    q8test::WriteFileBytes(dir_.Sub("existing"), "0123456789");
    q8test::WriteFileBytes(dir_.Sub("readonly"), "ro");
    chmod(dir_.Sub("readonly").c_str(), 0444);
    mkdir(dir_.Sub("sub").c_str(), 0777);
  }
  q8test::TempDir dir_;
};

struct OpenErrorCase {
  const char* name;
  const char* path;  // under the test directory, '\' separated as the library writes them
  unsigned access;
  Disposition disposition;
  Error error;
};

void PrintTo(const OpenErrorCase& x, std::ostream* os) { *os << x.name; }

const OpenErrorCase kOpenErrors[] = {
    {"MissingFile", "missing", platform::kAccessRead, Disposition::kOpenExisting,
     Error::kFileNotFound},
    {"MissingDirectory", "nodir\\file", platform::kAccessReadWrite, Disposition::kOpenAlways,
     Error::kPathNotFound},
    {"MissingDirectoryOnRead", "nodir\\file", platform::kAccessRead, Disposition::kOpenExisting,
     Error::kPathNotFound},
    {"FileAsDirectory", "existing\\file", platform::kAccessRead, Disposition::kOpenExisting,
     Error::kPathNotFound},
    {"CreateNewOfExisting", "existing", platform::kAccessReadWrite, Disposition::kCreateNew,
     Error::kFileExists},
    {"Directory", "sub", platform::kAccessRead, Disposition::kOpenExisting, Error::kAccessDenied},
    {"WriteToReadOnly", "readonly", platform::kAccessReadWrite, Disposition::kOpenExisting,
     Error::kAccessDenied},
};

class OpenError : public File, public ::testing::WithParamInterface<OpenErrorCase> {};

TEST_P(OpenError, ReportsTheWindowsKind) {
  const OpenErrorCase& c = GetParam();
  const std::string path = dir_.path() + "\\" + c.path;
  EXPECT_EQ(CreateFile(path, c.access, platform::kShareRead, c.disposition), kInvalidHandle);
  EXPECT_EQ(GetLastError(), c.error) << platform::ErrorText(GetLastError());
}

INSTANTIATE_TEST_SUITE_P(Cases, OpenError, ::testing::ValuesIn(kOpenErrors),
                         [](const ::testing::TestParamInfo<OpenErrorCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(File, ReadOnlyFileOpensForReading) {
  const Handle h = CreateFile(dir_.Sub("readonly"), platform::kAccessRead, platform::kShareRead,
                              Disposition::kOpenExisting);
  ASSERT_NE(h, kInvalidHandle);
  CloseHandle(h);
}

TEST_F(File, ReadWriteSeekTruncate) {
  const std::string path = dir_.Sub("existing");
  const Handle h =
      CreateFile(path, platform::kAccessReadWrite, platform::kShareNone, Disposition::kOpenAlways);
  ASSERT_NE(h, kInvalidHandle);
  EXPECT_EQ(platform::GetFileSize(h), 10);

  char buffer[16] = {};
  size_t done = 0;
  ASSERT_TRUE(platform::ReadFile(h, buffer, 4, &done));
  EXPECT_EQ(std::string(buffer, done), "0123");

  int64_t position = -1;
  ASSERT_TRUE(platform::SetFilePointer(h, 2, platform::Whence::kCurrent, &position));
  EXPECT_EQ(position, 6);
  ASSERT_TRUE(platform::WriteFile(h, "ab", 2, &done));
  EXPECT_EQ(done, 2u);
  ASSERT_TRUE(platform::SetEndOfFile(h));  // cut behind the write: "012345ab"
  EXPECT_EQ(platform::GetFileSize(h), 8);

  ASSERT_TRUE(platform::SetFilePointer(h, -3, platform::Whence::kEnd, &position));
  EXPECT_EQ(position, 5);
  ASSERT_TRUE(platform::ReadFile(h, buffer, sizeof buffer, &done));
  EXPECT_EQ(std::string(buffer, done), "5ab");
  ASSERT_TRUE(platform::ReadFile(h, buffer, sizeof buffer, &done));  // the end: success, nothing
  EXPECT_EQ(done, 0u);

  EXPECT_FALSE(platform::SetFilePointer(h, -1, platform::Whence::kBegin));
  ASSERT_TRUE(CloseHandle(h));
  EXPECT_EQ(q8test::ReadFileBytes(path), "012345ab");
}

TEST_F(File, CreateAlwaysEmptiesAndCreateNewCreates) {
  const std::string path = dir_.Sub("existing");
  Handle h = CreateFile(path, platform::kAccessReadWrite, platform::kShareNone,
                        Disposition::kCreateAlways);
  ASSERT_NE(h, kInvalidHandle);
  EXPECT_EQ(platform::GetFileSize(h), 0);
  CloseHandle(h);
  h = CreateFile(dir_.Sub("new"), platform::kAccessReadWrite, platform::kShareNone,
                 Disposition::kCreateNew);
  ASSERT_NE(h, kInvalidHandle);
  CloseHandle(h);
  EXPECT_TRUE(q8test::FileExists(dir_.Sub("new")));
}

TEST_F(File, SizesBeyondFourGigabytes) {
  const std::string path = dir_.Sub("big");
  const Handle h =
      CreateFile(path, platform::kAccessReadWrite, platform::kShareNone, Disposition::kCreateNew);
  ASSERT_NE(h, kInvalidHandle);
  const int64_t size = (int64_t{5} << 30) + 7;
  ASSERT_TRUE(platform::SetFilePointer(h, size, platform::Whence::kBegin));
  ASSERT_TRUE(platform::SetEndOfFile(h));  // sparse: no real space is used
  EXPECT_EQ(platform::GetFileSize(h), size);
  CloseHandle(h);
  platform::FileStat st;
  ASSERT_EQ(platform::Stat(path, &st), 0);
  EXPECT_EQ(st.size, size);
  EXPECT_FALSE(st.isDirectory);
}

TEST_F(File, AccessLimitsTheCalls) {
  const Handle h = CreateFile(dir_.Sub("existing"), platform::kAccessRead, platform::kShareRead,
                              Disposition::kOpenExisting);
  ASSERT_NE(h, kInvalidHandle);
  size_t done = 1;
  EXPECT_FALSE(platform::WriteFile(h, "x", 1, &done));
  EXPECT_EQ(GetLastError(), Error::kAccessDenied);
  EXPECT_EQ(done, 0u);
  EXPECT_FALSE(platform::SetEndOfFile(h));
  EXPECT_EQ(GetLastError(), Error::kAccessDenied);
  ASSERT_TRUE(CloseHandle(h));
  EXPECT_EQ(q8test::ReadFileBytes(dir_.Sub("existing")), "0123456789");

  const Handle w = CreateFile(dir_.Sub("existing"), platform::kAccessWrite, platform::kShareRead,
                              Disposition::kOpenExisting);
  ASSERT_NE(w, kInvalidHandle);
  char c;
  EXPECT_FALSE(platform::ReadFile(w, &c, 1, &done));
  EXPECT_EQ(GetLastError(), Error::kAccessDenied);
  CloseHandle(w);
}

TEST_F(File, ClosedHandleIsInvalid) {
  const Handle h = CreateFile(dir_.Sub("existing"), platform::kAccessRead, platform::kShareRead,
                              Disposition::kOpenExisting);
  ASSERT_TRUE(CloseHandle(h));
  EXPECT_FALSE(CloseHandle(h));
  EXPECT_EQ(GetLastError(), Error::kBadHandle);
  char c;
  EXPECT_FALSE(platform::ReadFile(h, &c, 1, nullptr));
  EXPECT_EQ(GetLastError(), Error::kBadHandle);
  EXPECT_FALSE(CloseHandle(0));  // never opened here: standard input stays open
  EXPECT_EQ(GetLastError(), Error::kBadHandle);
}

TEST_F(File, LastErrorBelongsToItsThread) {
  EXPECT_EQ(CreateFile(dir_.Sub("missing"), platform::kAccessRead, platform::kShareRead,
                       Disposition::kOpenExisting),
            kInvalidHandle);
  Error seen = Error::kOther;
  std::thread([&seen] { seen = GetLastError(); }).join();
  EXPECT_EQ(seen, Error::kNone);
  EXPECT_EQ(GetLastError(), Error::kFileNotFound);
}

class Copy : public File {};

TEST_F(Copy, CopiesAllBytes) {
  std::string big;
  for (int i = 0; i < 200000; ++i) big += static_cast<char>(i * 7);
  q8test::WriteFileBytes(dir_.Sub("big"), big);
  ASSERT_TRUE(platform::CopyFile(dir_.Sub("big"), dir_.Sub("copy"), true));
  EXPECT_EQ(q8test::ReadFileBytes(dir_.Sub("copy")), big);
  // Replacing a longer target leaves no tail of it.
  ASSERT_TRUE(platform::CopyFile(dir_.Sub("existing"), dir_.Sub("copy"), false));
  EXPECT_EQ(q8test::ReadFileBytes(dir_.Sub("copy")), "0123456789");
}

TEST_F(Copy, FailIfExistsKeepsTheTarget) {
  q8test::WriteFileBytes(dir_.Sub("target"), "old");
  EXPECT_FALSE(platform::CopyFile(dir_.Sub("existing"), dir_.Sub("target"), true));
  EXPECT_EQ(GetLastError(), Error::kFileExists);
  EXPECT_EQ(q8test::ReadFileBytes(dir_.Sub("target")), "old");
}

TEST_F(Copy, MissingSourceOrTargetDirectory) {
  EXPECT_FALSE(platform::CopyFile(dir_.Sub("missing"), dir_.Sub("target"), false));
  EXPECT_EQ(GetLastError(), Error::kFileNotFound);
  EXPECT_FALSE(q8test::FileExists(dir_.Sub("target")));
  EXPECT_FALSE(platform::CopyFile(dir_.Sub("existing"), dir_.Sub("nodir/target"), false));
  EXPECT_EQ(GetLastError(), Error::kPathNotFound);
}

struct CopyShareCase {
  const char* name;
  unsigned access;
  unsigned share;
  bool onSource;
  bool allowed;
};

void PrintTo(const CopyShareCase& x, std::ostream* os) { *os << x.name; }

const CopyShareCase kCopyShares[] = {
    {"SourceHeldForUpdate", platform::kAccessReadWrite, platform::kShareNone, true, false},
    {"SourcePaperLocked", platform::kAccessReadWrite, platform::kShareRead, true, false},
    {"SourceRead", platform::kAccessRead, platform::kShareRead, true, true},
    {"TargetRead", platform::kAccessRead, platform::kShareReadWrite, false, false},
};

class CopyShare : public File, public ::testing::WithParamInterface<CopyShareCase> {};

TEST_P(CopyShare, FollowsTheShareModes) {
  const CopyShareCase& c = GetParam();
  q8test::WriteFileBytes(dir_.Sub("target"), "old");
  const std::string held = c.onSource ? dir_.Sub("existing") : dir_.Sub("target");
  const Handle h = CreateFile(held, c.access, c.share, Disposition::kOpenExisting);
  ASSERT_NE(h, kInvalidHandle);
  EXPECT_EQ(platform::CopyFile(dir_.Sub("existing"), dir_.Sub("target"), false), c.allowed);
  if (!c.allowed) {
    EXPECT_EQ(GetLastError(), Error::kSharingViolation);
    EXPECT_EQ(q8test::ReadFileBytes(dir_.Sub("target")), "old");
  }
  CloseHandle(h);
}

INSTANTIATE_TEST_SUITE_P(Cases, CopyShare, ::testing::ValuesIn(kCopyShares),
                         [](const ::testing::TestParamInfo<CopyShareCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
