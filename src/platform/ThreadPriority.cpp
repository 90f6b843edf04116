#include "platform/ThreadPriority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace {
// Between the desktop's default and its idle class: such a thread still
// gets a share of a busy processor, a tenth of a normal thread's.
constexpr int kBackgroundNice = 10;
} // namespace

void LowerCurrentThreadPriority() {
  thread_local bool lowered = false;
  if (lowered)
    return;
  lowered = true;
  // On Linux the nice value belongs to the thread named by its id.
  const auto thread = static_cast<id_t>(::syscall(SYS_gettid));
  errno = 0;
  const int current = ::getpriority(PRIO_PROCESS, thread);
  if (errno == 0 && current < kBackgroundNice)
    ::setpriority(PRIO_PROCESS, thread, kBackgroundNice);
}
