// GLib's main context (GTK's windows, the X connection, D-Bus connections) run inside the application's
// event loop on the main thread: the loop's wait watches the context's descriptors for the
// events their sources ask for (room to write among them), a loop
// timer stands for its next timeout, and whenever either fires the context dispatches what
// is ready, without waiting.
#pragma once

#include <glib.h>

#include <map>
#include <vector>

#include "carbon/EventLoop.h"

namespace platform::glib {

class GLibLoop {
 public:
  GLibLoop();   // takes the default main context for this thread
  ~GLibLoop();  // stops watching
  GLibLoop(const GLibLoop&) = delete;
  GLibLoop& operator=(const GLibLoop&) = delete;

  // Dispatches what is ready now, then watches what the context waits for next; true when
  // something was ready.
  bool Dispatch();

 private:
  void WatchNext();
  static void OnTimeout(EventLoopTimerRef, void* self);

  GMainContext* context;
  EventLoopTimerRef timer = nullptr;
  gint priority = 0;  // of the last preparation
  std::vector<GPollFD> fds;
  std::map<int, short> watched;  // each descriptor with the poll events its sources ask for
  bool dispatching = false;
  int step = 0;
};

// The process's one GLibLoop, made by the first service that speaks through GLib (the desktop
// front end, a D-Bus connection) and kept for the life of the process: at exit the event loop's
// records it would hand back are gone already. A front end that queues redraws from a loop step
// of its own adds that step before calling this, so the redraws are dispatched in the same pass.
void RunGLibInEventLoop();

}  // namespace platform::glib
