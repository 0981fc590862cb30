#include "glib/GLibLoop.h"

#include <poll.h>

#include "system/Faults.h"

static_assert(G_IO_IN == POLLIN && G_IO_OUT == POLLOUT && G_IO_PRI == POLLPRI, "GLib's conditions are poll's events");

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
  for (const auto& [fd, events] : watched) platform::carbon::StopWatchingDescriptor(fd);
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

  // GLib's condition bits are poll's own; sources sharing a descriptor ask for all theirs.
  std::map<int, short> wanted;
  for (const GPollFD& fd : fds) wanted[fd.fd] |= static_cast<short>(fd.events);
  for (const auto& [fd, events] : watched)
    if (!wanted.count(fd)) platform::carbon::StopWatchingDescriptor(fd);
  for (const auto& [fd, events] : wanted) {
    auto found = watched.find(fd);
    if (found == watched.end() || found->second != events) platform::carbon::WatchDescriptor(fd, [this] { Dispatch(); }, events);
  }
  watched = std::move(wanted);

  if (ready) timeout = 0;
  const platform::faults::InternalUse internal;
  SetEventLoopTimerNextFireTime(timer, timeout < 0 ? kEventDurationForever : timeout / 1000.0);
}

void RunGLibInEventLoop() {
  static GLibLoop* const loop = new GLibLoop();
  (void)loop;
}

}  // namespace platform::glib
