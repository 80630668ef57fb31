// Shared test helpers: a fresh temporary directory per test, whole-file reads and writes, the ids
// of a list, and child processes (q8probe) driven through pipes.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

class CQ8ItemList;

namespace q8test {

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it at destruction.
class TempDir {
 public:
  TempDir();
  // A temporary directory in parent rather than in $TMPDIR.
  explicit TempDir(const std::string& parent);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + relative
  std::string Sub(const std::string& relative) const;

 private:
  std::string path_;
};

std::string ReadFileBytes(const std::string& path);  // "" when missing
void WriteFileBytes(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);

// The object ids of a list by position, 0 for an empty position; none for a null list.
std::vector<int> IdsOf(const CQ8ItemList& list);
std::vector<int> IdsOf(const CQ8ItemList* list);

// The message log's hex pairs back to bytes; CR LF pairs stay as they are. An independent reading
// of the message log, so that the tests do not restate the encoder.
std::string DecodeLog(const std::string& log);

// A UTF-8 text in the Shift_JIS (CP932) form, converted by the system's iconv as an oracle
// independent of the library's tables. Throws when iconv refuses it.
std::string SjisByIconv(const std::string& utf8);

// Paths of the built programs and the source tree.
std::string ProbePath();
std::string ToolPath();
std::string SamplePath();  // q8sample, the sample-data maker
std::string FixtureDir();

// The user and group a child runs as, without supplementary groups: set in the child before its
// exec, which only a test run by root can do.
struct RunAs {
  uid_t uid;
  gid_t gid;
};

// A child process with its standard input and output on pipes.
class Child {
 public:
  // Starts program with args (args[0] is not the program name). Standard error is inherited.
  // With as, the child runs as that user; one that cannot become it exits with 126.
  Child(const std::string& program, const std::vector<std::string>& args,
        const RunAs* as = nullptr);
  ~Child();  // kills (SIGKILL) and reaps a child still running
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Reads one line of the child's output without its line feed; "" at end of output.
  std::string ReadLine();
  // Writes bytes to the child's standard input; reads its output to the end.
  void WriteAll(const std::string& bytes);
  std::string ReadAll();
  // Closes the child's standard input.
  void CloseInput();
  void Kill(int signal);
  // Waits for the child to end; its exit status, or 128 + signal number.
  int Wait();
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  bool reaped_ = false;
  int status_ = 0;
};

// Runs a program to its end. Returns the exit status (128 + signal); output goes to *out.
int RunProgram(const std::string& program, const std::vector<std::string>& args,
               std::string* out = nullptr, const std::string& input = "",
               const RunAs* as = nullptr);

}  // namespace q8test
