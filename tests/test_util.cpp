/*
 * Gives tests their temporary directories, file access, text conversions made apart from the
 * library, and child programs driven over pipes. RunProgram is built on Child: one thread writes
 * the input and closes it while the caller reads the output to its end, and Wait then collects the
 * status. Child keeps its descriptors and the reaped_ flag between calls, so its destructor knows
 * what is still to be killed, reaped or closed.
 */
#include "tests/test_util.h"

#include <fcntl.h>
#include <grp.h>
#include <iconv.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <cerrno>

#include "core/object/cq8itemlist.h"

namespace q8test {

std::vector<int> IdsOf(const CQ8ItemList& list) {
  std::vector<int> ids;
  for (int i = 0; i < list.count(); ++i) {
    const CQ8Object* item = list.item(i);
    ids.push_back(item != nullptr ? item->GetObjID() : 0);
  }
  return ids;
}

std::vector<int> IdsOf(const CQ8ItemList* list) {
  return list != nullptr ? IdsOf(*list) : std::vector<int>{};
}

namespace {
std::string TempBase() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset; used as it is, it would put the directory in the file
  // system's root.
  return base && *base ? base : "/tmp";
}
}  // namespace

TempDir::TempDir() : TempDir(TempBase()) {}

TempDir::TempDir(const std::string& parent) {
  std::string templ = parent + "/q8test.XXXXXX";
  // mkdtemp writes the chosen name over the X's, so it needs a writable buffer with its own
  // terminating null.
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
}

TempDir::~TempDir() {
  // Errors go to ec because an exception leaving a destructor would end the whole test program.
  std::error_code ec;
  // Tests may leave read-only entries behind; make them writable so that nothing is left over.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Changing permissions follows a symbolic link, which could alter a file outside this
    // directory. A real directory gets its permissions here, before the increment descends into
    // it.
    if (!it->is_symlink(ec)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
    }
  }
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::Sub(const std::string& relative) const { return path_ + "/" + relative; }

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool FileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

std::string ProbePath() { return Q8PROBE_PATH; }
std::string ToolPath() { return Q8NIPPODEL_PATH; }
std::string SamplePath() { return Q8SAMPLE_PATH; }
std::string FixtureDir() { return Q8_FIXTURE_DIR; }

namespace {

// The pointers borrow from program and args, which must outlive the result. execv does not write
// through them, so the const_cast is harmless.
std::vector<char*> Argv(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

int StatusOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A child killed by SIGKILL (9) gives 137, as a shell would report it.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

Child::Child(const std::string& program, const std::vector<std::string>& args, const RunAs* as) {
  // A child that ends before reading all its input must not kill the test with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  int in[2], out[2];
  // Close-on-exec keeps the pipes' original descriptors out of the program; the dup2 copies on 0
  // and 1 stay open. Otherwise the child would hold the write end of its own input and never see
  // it end.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  auto argv = Argv(program, args);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    // The user id is changed last: once root is given up, the groups could no longer be set.
    if (as != nullptr &&
        (setgroups(0, nullptr) != 0 || setgid(as->gid) != 0 || setuid(as->uid) != 0)) {
      _exit(126);
    }
    execv(program.c_str(), argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied from
    // the test process.
    _exit(127);
  }
  // The parent must drop the child's ends: with out[1] still open here, ReadAll would never reach
  // the end of the output.
  close(in[0]);
  close(out[1]);
  in_ = in[1];
  out_ = out[0];
}

Child::~Child() {
  // A reaped pid may already belong to another process, so only an unreaped one is killed.
  if (!reaped_) {
    kill(pid_, SIGKILL);
    Wait();
  }
  if (in_ >= 0) close(in_);
  if (out_ >= 0) close(out_);
}

std::string Child::ReadLine() {
  std::string line;
  char c;
  // One byte at a time, so that nothing after the line feed is taken from a later ReadLine or
  // ReadAll.
  while (read(out_, &c, 1) == 1) {
    if (c == '\n') break;
    line += c;
  }
  return line;
}

void Child::WriteAll(const std::string& bytes) {
  size_t done = 0;
  // write may accept only part of the bytes, so the loop goes on from done. When the child has
  // closed its input, the rest is dropped silently.
  while (done < bytes.size()) {
    ssize_t n = write(in_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
}

std::string Child::ReadAll() {
  std::string all;
  char buf[65536];
  for (;;) {
    ssize_t n = read(out_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    all.append(buf, static_cast<size_t>(n));
  }
  return all;
}

void Child::CloseInput() {
  if (in_ >= 0) close(in_);
  // Keeps the destructor from closing the same number again, when it may already name another
  // file.
  in_ = -1;
}

void Child::Kill(int signal) { kill(pid_, signal); }

int Child::Wait() {
  if (!reaped_) {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    status_ = StatusOf(status);
    // Later calls return the stored status, since a process can be waited for only once.
    reaped_ = true;
  }
  return status_;
}

std::string SjisByIconv(const std::string& utf8) {
  iconv_t cd = iconv_open("CP932", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv: no CP932");
  std::string in = utf8;
  // CP932 needs at most two bytes a character and UTF-8 at least one, so this cannot overflow. One
  // three-byte kana gets 7 bytes of room, leaves 5 and is cut to 2.
  std::string out(utf8.size() * 2 + 1, '\0');
  char* inPtr = &in[0];
  char* outPtr = &out[0];
  size_t inLeft = in.size(), outLeft = out.size();
  const size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  iconv_close(cd);
  if (rc == static_cast<size_t>(-1)) throw std::runtime_error("iconv refused " + utf8);
  out.resize(out.size() - outLeft);
  return out;
}

std::string DecodeLog(const std::string& log) {
  std::string out;
  for (size_t i = 0; i < log.size();) {
    if (log[i] == '\r' || log[i] == '\n') {
      out += log[i++];
      continue;
    }
    // Two hex digits make one byte: "82A0" becomes 0x82 0xA0. stoi throws when no hex digit is
    // found.
    out += static_cast<char>(std::stoi(log.substr(i, 2), nullptr, 16));
    i += 2;
  }
  return out;
}

int RunProgram(const std::string& program, const std::vector<std::string>& args, std::string* out,
               const std::string& input, const RunAs* as) {
  Child child(program, args, as);
  // Write the input from a thread so that a large input cannot deadlock against the output.
  std::thread writer([&child, &input] { child.WriteAll(input); child.CloseInput(); });
  std::string collected = child.ReadAll();
  // The thread holds references to child and input, so it must end before either goes away.
  writer.join();
  if (out) *out = collected;
  return child.Wait();
}

}  // namespace q8test
