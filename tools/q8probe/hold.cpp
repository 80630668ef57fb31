// q8probe hold / open: hold a file with an access and share mode from another process, or try
// one open, so that tests and scripts can see the share modes between processes.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tools/q8probe/probe.h"

namespace q8probe {
namespace {

// One above the shared statuses 1 and 2, so that a script can tell a sharing violation from any
// other failed open by the exit status alone.
constexpr int kExitBusy = 3;

// Matches the whole word, case included; other text gives false and leaves *access as it was.
bool ParseAccess(const std::string& text, unsigned* access) {
  if (text == "r")
    *access = platform::kAccessRead;
  else if (text == "w")
    *access = platform::kAccessWrite;
  else if (text == "rw")
    *access = platform::kAccessReadWrite;
  else
    return false;
  return true;
}

bool ParseShare(const std::string& text, unsigned* share) {
  if (text == "none")
    *share = platform::kShareNone;
  else if (text == "r")
    *share = platform::kShareRead;
  else if (text == "w")
    *share = platform::kShareWrite;
  else if (text == "rw")
    *share = platform::kShareReadWrite;
  else
    return false;
  return true;
}

// Prints the outcome of a failed open and gives the exit status.
int Refused() {
  // Read straight after the failed CreateFile: both callers come here with no platform call in
  // between that could replace the error.
  const platform::Error error = platform::GetLastError();
  if (error == platform::Error::kSharingViolation) {
    std::printf("busy\n");
    std::fflush(stdout);
    return kExitBusy;
  }
  std::printf("error %d\n", static_cast<int>(error));
  std::fflush(stdout);
  return kExitFailed;
}

// Waits until standard input reaches its end or `seconds` have passed (for ever when negative).
void WaitForRelease(long seconds) {
  // The unsigned 32-bit difference stays right when the tick count wraps: from 0xFFFFFF00 to 0x100
  // it gives 0x200, 512 ms.
  const uint32_t start = platform::GetTickCount();
  for (;;) {
    int timeout = -1;
    if (seconds >= 0) {
      const uint64_t elapsed = static_cast<uint32_t>(platform::GetTickCount() - start);
      const uint64_t total = static_cast<uint64_t>(seconds) * 1000u;
      if (elapsed >= total) return;
      // Capped at a minute so that the value fits poll's int; the loop then works out the rest.
      // For 90 seconds it waits 60000 ms, then about 30000.
      timeout = static_cast<int>(std::min<uint64_t>(total - elapsed, 60000));
    }
    pollfd in{0, POLLIN, 0};
    const int r = poll(&in, 1, timeout);
    // A timeout or an interrupted poll goes round again to recheck the clock. Closed input also
    // makes poll return above 0, and the read then gives 0; bytes that do arrive are thrown away
    // and don't release the hold.
    if (r > 0) {
      char buffer[256];
      if (read(0, buffer, sizeof buffer) <= 0) return;  // closed (or unreadable): release
    }
  }
}

int RunHold(const std::vector<std::string>& args) {
  unsigned access = 0, share = 0;
  if (args.size() < 3 || args.size() > 4 || !ParseAccess(args[1], &access) ||
      !ParseShare(args[2], &share)) {
    std::fprintf(stderr, "usage: q8probe hold PATH r|w|rw none|r|w|rw [SECONDS]\n");
    return kExitUsage;
  }
  // Without SECONDS the -1 waits for standard input alone. 0, which strtol also gives for text
  // with no number, releases at once.
  const long seconds = args.size() == 4 ? std::strtol(args[3].c_str(), nullptr, 10) : -1;
  const platform::Handle handle =
      platform::CreateFile(args[0], access, share, platform::Disposition::kOpenAlways);
  if (handle == platform::kInvalidHandle) return Refused();
  std::printf("held\n");
  // Standard output to a pipe is buffered, so without the flush a waiting test would not see
  // "held" until the hold was over.
  std::fflush(stdout);
  WaitForRelease(seconds);
  platform::CloseHandle(handle);
  return 0;
}

int RunOpen(const std::vector<std::string>& args) {
  unsigned access = 0, share = 0;
  if (args.size() != 3 || !ParseAccess(args[1], &access) || !ParseShare(args[2], &share)) {
    std::fprintf(stderr, "usage: q8probe open PATH r|w|rw none|r|w|rw\n");
    return kExitUsage;
  }
  // Unlike hold, this never creates the file: a missing one is reported through Refused as an
  // error. The handle is closed at once, since only the outcome of the open matters.
  const platform::Handle handle =
      platform::CreateFile(args[0], access, share, platform::Disposition::kOpenExisting);
  if (handle == platform::kInvalidHandle) return Refused();
  platform::CloseHandle(handle);
  std::printf("ok\n");
  return 0;
}

}  // namespace

Q8PROBE_COMMAND(hold, "hold PATH r|w|rw none|r|w|rw [SECONDS]  (open-always; held, busy=3)",
                RunHold);
Q8PROBE_COMMAND(open, "open PATH r|w|rw none|r|w|rw  (an existing file; ok, busy=3, error N=1)",
                RunOpen);

}  // namespace q8probe
