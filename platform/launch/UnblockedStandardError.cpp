#include "launch/UnblockedStandardError.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "carbon/EventLoop.h"

namespace platform::launch {
namespace {

// Both kept under the stream's own lock: every write of the stream, and the loop's callback,
// which takes it.
unsigned long dropped = 0;
bool lineBroken = false;  // a diagnostic was cut short: the count begins a line of its own

// The bytes sent at once, as many as the socket takes now; a descriptor 2 that is no socket
// (put back by whoever replaced it) is written as it is.
size_t SendNow(const char* data, size_t length) {
  ssize_t sent = send(STDERR_FILENO, data, length, MSG_DONTWAIT | MSG_NOSIGNAL);
  if (sent < 0 && errno == ENOTSOCK) sent = write(STDERR_FILENO, data, length);
  return sent > 0 ? static_cast<size_t>(sent) : 0;
}

// The one line that says how many were dropped, whole or not at all.
bool SayDropped() {
  char line[160];
  const int length = std::snprintf(line, sizeof line,
                                   "%sOrrendel: %lu diagnostics were dropped while the log was not taking them\n",
                                   lineBroken ? "\n" : "", dropped);
  if (SendNow(line, static_cast<size_t>(length)) != static_cast<size_t>(length)) return false;
  dropped = 0;
  lineBroken = false;
  return true;
}

// On the loop: watches standard error for room until the count is said, or until the writer
// has gone (killed from outside), when there is nobody left to say it to.
void WatchUntilSaid() {
  carbon::WatchDescriptor(
      STDERR_FILENO,
      [] {
        flockfile(stderr);
        const bool said = dropped == 0 || SayDropped();
        const bool gone = !said && (errno == EPIPE || errno == ECONNRESET);
        funlockfile(stderr);
        if (said || gone) carbon::StopWatchingDescriptor(STDERR_FILENO);
      },
      POLLOUT);
}

void Drop() {
  // The first drop asks the loop to watch for room; the drops after it are counted only.
  if (dropped++ == 0) carbon::HandToEventLoop(WatchUntilSaid);
}

ssize_t WriteDiagnostic(void*, const char* data, size_t length) {
  if (dropped > 0 && !SayDropped()) {
    Drop();
    return static_cast<ssize_t>(length);
  }
  const size_t sent = SendNow(data, length);
  if (sent < length) {
    if (sent > 0) lineBroken = data[sent - 1] != '\n';
    Drop();
  }
  // Taken whole either way: the stream neither retries nor keeps an error for it.
  return static_cast<ssize_t>(length);
}

// What is still to be said when the program ends: one last try, without waiting.
void SayDroppedAtExit() {
  flockfile(stderr);
  if (dropped > 0) SayDropped();
  funlockfile(stderr);
}

}  // namespace

void NeverWaitOnStandardError() {
  FILE* stream = fopencookie(nullptr, "w", cookie_io_functions_t{nullptr, WriteDiagnostic, nullptr, nullptr});
  if (!stream) return;
  setvbuf(stream, nullptr, _IONBF, 0);
  stderr = stream;
  std::atexit(SayDroppedAtExit);
}

}  // namespace platform::launch
