// GLib's default context dispatched, as the event loop dispatches it in Orrendel, until the
// condition holds: false when it did not within 20 s.
#pragma once

#include <glib.h>

#include <chrono>
#include <functional>

inline bool DispatchUntil(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // A wake-up of its own, so that the deadline is looked at while nothing else happens.
    GSource* limit = g_timeout_source_new(50);
    g_source_set_callback(limit, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr, nullptr);
    g_source_attach(limit, nullptr);
    g_main_context_iteration(nullptr, TRUE);
    g_source_destroy(limit);
    g_source_unref(limit);
  }
  return true;
}
