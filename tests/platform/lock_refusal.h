// Makes this process's lock calls fail as they do on a file system without them: the byte-lock
// query F_OFD_GETLK, flock, or both answer ENOLCK. For a child process of a death test only: the
// filter cannot be taken off again.
#pragma once

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace q8test {

inline bool RefuseLockCalls(bool query, bool flockCall) {
  constexpr uint32_t kNever = 0xFFFFFFFFu;
  const uint32_t cmd = query ? static_cast<uint32_t>(F_OFD_GETLK) : kNever;
  const uint32_t flockNr = flockCall ? static_cast<uint32_t>(__NR_flock) : kNever;
  struct sock_filter code[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fcntl, 0, 2),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[1])),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, cmd, 1, 2),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, flockNr, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOLCK),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  struct sock_fprog program = {static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

}  // namespace q8test
