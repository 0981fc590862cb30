// A service a test plays on a bus: a connection of its own, whose objects are served in a main
// context of its own on a thread of its own, under a well-known name.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <string>
#include <thread>

class BusService {
 public:
  // Connects, lets `publish` register the objects, then asks for the name (not queueing).
  BusService(const std::string& busAddress, const char* name, const std::function<void(GDBusConnection*)>& publish);
  ~BusService();  // stops serving, then closes the connection
  BusService(const BusService&) = delete;
  BusService& operator=(const BusService&) = delete;

  bool Serving() const { return serving; }  // the name is owned
  GDBusConnection* Connection() const { return connection; }  // null when it could not connect

 private:
  GDBusConnection* connection = nullptr;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  std::thread thread;
  bool serving = false;
};
