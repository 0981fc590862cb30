#include "glib/GLibLoop.h"

#include "system/Faults.h"

namespace platform::glib {

GLibLoop::GLibLoop() : context(g_main_context_default()) {
  g_main_context_acquire(context);
  // GLib's wake-up is the platform's own timer: faults aimed at the program's timers pass it by.
  const platform::faults::InternalUse internal;
  InstallEventLoopTimer(GetMainEventLoop(), kEventDurationForever, 0, OnTimeout, this, &timer);
  WatchNext();
  // What the rest of the pass gave GLib (a redraw queued, an idle added) is found before the
  // loop sleeps: sources added on the owning thread do not wake the context.
  step = platform::carbon::AddLoopStep([this] { return Dispatch(); });
}

GLibLoop::~GLibLoop() {
  platform::carbon::RemoveLoopStep(step);
  for (int fd : watched) platform::carbon::StopWatchingDescriptor(fd);
  const platform::faults::InternalUse internal;
  RemoveEventLoopTimer(timer);
  g_main_context_release(context);
}

void GLibLoop::OnTimeout(EventLoopTimerRef, void* self) { static_cast<GLibLoop*>(self)->Dispatch(); }

bool GLibLoop::Dispatch() {
  if (dispatching) return false;  // a GTK callback running the loop again does not dispatch inside itself
  dispatching = true;
  // What the last preparation asked to watch, looked at now, then checked and dispatched.
  g_poll(fds.data(), static_cast<guint>(fds.size()), 0);
  const bool ready = g_main_context_check(context, priority, fds.data(), static_cast<gint>(fds.size()));
  if (ready) g_main_context_dispatch(context);
  dispatching = false;
  WatchNext();
  return ready;
}

void GLibLoop::WatchNext() {
  const bool ready = g_main_context_prepare(context, &priority);
  gint timeout = -1;
  fds.resize(8);
  gint needed;
  while ((needed = g_main_context_query(context, priority, &timeout, fds.data(), static_cast<gint>(fds.size()))) >
         static_cast<gint>(fds.size()))
    fds.resize(needed);
  fds.resize(needed);

  std::set<int> wanted;
  for (const GPollFD& fd : fds) wanted.insert(fd.fd);
  for (int fd : watched)
    if (!wanted.count(fd)) platform::carbon::StopWatchingDescriptor(fd);
  for (int fd : wanted)
    if (!watched.count(fd)) platform::carbon::WatchDescriptor(fd, [this] { Dispatch(); });
  watched = wanted;

  if (ready) timeout = 0;
  const platform::faults::InternalUse internal;
  SetEventLoopTimerNextFireTime(timer, timeout < 0 ? kEventDurationForever : timeout / 1000.0);
}

void RunGLibInEventLoop() {
  static GLibLoop* const loop = new GLibLoop();
  (void)loop;
}

}  // namespace platform::glib
