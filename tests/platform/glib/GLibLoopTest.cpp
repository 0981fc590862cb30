#include <gtest/gtest.h>

#include <glib-unix.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "carbon/EventLoop.h"
#include "glib/GLibLoop.h"
#include "system/Faults.h"
#include "system/Wakeup.h"

namespace {

// GLib's sources run inside the application's event loop, on its thread, as their input
// arrives, one dispatch at a time.
TEST(GLibLoop, SourcesRunInsideTheApplicationsEventLoop) {
  platform::glib::GLibLoop glib;
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  struct Seen {
    int readEnd;
    std::vector<char> bytes;
    std::thread::id thread;
    bool idled;
  } seen{pipeEnds[0], {}, {}, false};
  g_unix_fd_add(
      pipeEnds[0], G_IO_IN,
      +[](gint fd, GIOCondition, gpointer data) {
        auto* seen = static_cast<Seen*>(data);
        char byte = 0;
        if (read(fd, &byte, 1) == 1) seen->bytes.push_back(byte);
        seen->thread = std::this_thread::get_id();
        if (byte == 'q') QuitApplicationEventLoop();
        return gboolean{G_SOURCE_CONTINUE};
      },
      &seen);
  g_idle_add_once(+[](gpointer data) { static_cast<Seen*>(data)->idled = true; }, &seen);

  // On the test's virtual clock the loop ends once nothing can come any more: the input is
  // there before it runs.
  for (char byte : {'a', 'b', 'q'}) ASSERT_EQ(write(pipeEnds[1], &byte, 1), 1);
  RunApplicationEventLoop();
  EXPECT_EQ(seen.bytes, (std::vector<char>{'a', 'b', 'q'}));
  EXPECT_TRUE(seen.idled) << "added after the loop last looked, still found";
  EXPECT_EQ(seen.thread, std::this_thread::get_id());
  close(pipeEnds[0]);
  close(pipeEnds[1]);
}

// A source that waits to write is woken when there is room: the loop's wait watches each
// descriptor for the events its sources ask for, output too, not for input alone.
TEST(GLibLoop, ASourceWaitingToWriteWakesTheLoopWhenItCan) {
  platform::glib::GLibLoop glib;
  int toWrite[2], toRead[2];
  ASSERT_EQ(pipe(toWrite), 0);
  ASSERT_EQ(pipe(toRead), 0);
  int woken = 0;
  const auto count = +[](gint, GIOCondition, gpointer woken) {
    ++*static_cast<int*>(woken);
    return gboolean{G_SOURCE_CONTINUE};
  };
  g_unix_fd_add(toWrite[1], G_IO_OUT, count, &woken);
  g_unix_fd_add(toRead[0], G_IO_IN, count, &woken);
  glib.Dispatch();  // the context prepared again, with both sources
  std::vector<int> ready;
  for (const platform::wakeup::Ready& each : platform::wakeup::TakeReady()) ready.push_back(each.fd);
  EXPECT_EQ(ready, std::vector<int>{toWrite[1]}) << "room to write wakes the wait; the empty pipe does not";
  EXPECT_TRUE(glib.Dispatch());
  EXPECT_EQ(woken, 1);
  for (int fd : {toWrite[0], toWrite[1], toRead[0], toRead[1]}) close(fd);
}

// GLib's wake-up is the platform's own timer: faults armed for the program's timer calls do
// not fall on it, and stay for the program.
TEST(GLibLoop, ItsTimerIsNotFailedByFaultsArmedForTheProgramsTimers) {
  namespace faults = platform::faults;
  for (const char* call : {"InstallEventLoopTimer", "SetEventLoopTimerNextFireTime", "RemoveEventLoopTimer"})
    faults::Inject(call, -50, 1000);
  bool fired = false;
  {
    platform::glib::GLibLoop glib;
    g_timeout_add_once(1, +[](gpointer fired) {
      *static_cast<bool*>(fired) = true;
      QuitApplicationEventLoop();
    }, &fired);
    RunApplicationEventLoop();
  }
  EXPECT_TRUE(fired) << "the timeout came";
  for (const char* call : {"InstallEventLoopTimer", "SetEventLoopTimerNextFireTime", "RemoveEventLoopTimer"})
    EXPECT_EQ(faults::Calls(call), 0) << call;
  faults::Clear();
}

}  // namespace
