#include "system/Wakeup.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <mutex>

namespace platform::wakeup {
namespace {

// The wake-up is an eventfd: writing to it is safe anywhere, and it is one more descriptor
// for the same poll that watches the others.
int WakeupDescriptor() {
  static const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  return fd;
}

struct Watched {
  int fd;
  short events;
  bool ready;
  bool closed;
};

std::mutex mutex;
std::vector<Watched> watched;
std::atomic<unsigned long> sleeps = 0;

static_assert(kInput == (POLLIN | POLLPRI));
constexpr timespec kNoWait = {0, 0};

// One poll of the watched descriptors not yet reported and, for a wait, of the wake-up (a look
// from the loop's steps must not take a signal meant for its next wait). Marks what is ready.
struct Looked {
  bool signalled = false;
  bool descriptorReady = false;
};

Looked Look(const timespec& timeout, bool takeSignal) {
  std::vector<pollfd> fds{{takeSignal ? WakeupDescriptor() : -1, POLLIN, 0}};
  {
    std::lock_guard<std::mutex> hold(mutex);
    for (const Watched& entry : watched) {
      if (!entry.ready) fds.push_back({entry.fd, entry.events, 0});
    }
  }
  Looked looked;
  int count = ppoll(fds.data(), fds.size(), &timeout, nullptr);
  if (count <= 0) return looked;  // timed out, or interrupted: the caller looks again
  uint64_t signals = 0;
  if (fds[0].revents & POLLIN) looked.signalled = read(fds[0].fd, &signals, sizeof signals) == sizeof signals;
  std::lock_guard<std::mutex> hold(mutex);
  for (size_t i = 1; i < fds.size(); ++i) {
    if (fds[i].revents == 0) continue;
    auto entry = std::find_if(watched.begin(), watched.end(), [&](const Watched& w) { return w.fd == fds[i].fd; });
    if (entry == watched.end()) continue;  // no longer watched
    entry->ready = true;
    entry->closed = (fds[i].revents & POLLNVAL) != 0;
    looked.descriptorReady = true;
  }
  return looked;
}

timespec AsTimespec(clock::Time duration) {
  duration = std::max<clock::Time>(duration, 0);
  int64_t nanoseconds = duration % clock::kPerSecond * 1000 / 60;
  return {static_cast<time_t>(duration / clock::kPerSecond), static_cast<long>(nanoseconds)};
}

}  // namespace

void Signal() {
  uint64_t one = 1;
  // The counter cannot overflow in practice; a failed write still leaves it non-zero.
  [[maybe_unused]] ssize_t written = write(WakeupDescriptor(), &one, sizeof one);
}

// A first look answers at once what is there already; only a wait that finds nothing sleeps.
bool WaitUntil(clock::Time deadline) {
  Looked looked = Look(kNoWait, true);
  if (looked.signalled || looked.descriptorReady) return true;
  ++sleeps;
  if (clock::IsVirtual()) {
    clock::WaitUntil(deadline);
    return false;
  }
  // At most an hour at a time, so that a far deadline cannot overflow the conversion.
  looked = Look(AsTimespec(std::min(deadline - clock::Now(), 3600 * clock::kPerSecond)), true);
  return looked.signalled || looked.descriptorReady;
}

void Watch(int fd, short events) {
  {
    std::lock_guard<std::mutex> hold(mutex);
    auto entry = std::find_if(watched.begin(), watched.end(), [fd](const Watched& w) { return w.fd == fd; });
    if (entry == watched.end()) {
      watched.push_back({fd, events, false, false});
    } else {
      entry->events = events;
    }
  }
  Signal();  // a wait in progress starts over with the new descriptor
}

void Unwatch(int fd) {
  std::lock_guard<std::mutex> hold(mutex);
  std::erase_if(watched, [fd](const Watched& w) { return w.fd == fd; });
}

std::vector<Ready> TakeReady() {
  Look(kNoWait, false);
  std::vector<Ready> ready;
  std::lock_guard<std::mutex> hold(mutex);
  for (Watched& entry : watched) {
    if (!entry.ready) continue;
    ready.push_back({entry.fd, entry.closed});
    entry.ready = false;
  }
  std::erase_if(watched, [](const Watched& w) { return w.closed; });
  return ready;
}

unsigned long Sleeps() { return sleeps; }

}  // namespace platform::wakeup
