// A D-Bus message bus of the test's own: dbus-daemon on a socket of its own, stopped with the
// object. The program finds it by the address, which the constructor puts into
// DBUS_SESSION_BUS_ADDRESS (a session bus) or DBUS_SYSTEM_BUS_ADDRESS (a system bus).
// Linked in, this also keeps the programs a test starts off the desktop's own session bus and
// its Wayland session: they reach only a bus and a compositor of a test's own.
#pragma once

#include <sys/types.h>

#include <string>

class BusDaemon {
 public:
  enum Kind { kSession, kSystem };
  explicit BusDaemon(Kind kind);
  ~BusDaemon();
  BusDaemon(const BusDaemon&) = delete;
  BusDaemon& operator=(const BusDaemon&) = delete;

  static bool Installed();
  const std::string& Address() const { return address; }  // empty when it did not start
  const std::string& Problem() const { return problem; }

  // The bus ends as a crash or a restart of dbus ends it: every connection closes at once.
  void Kill();
  // Starts it again on the same address; false when it did not start.
  bool Restart();

 private:
  bool Launch();

  const char* variable;
  Kind kind;
  pid_t pid = -1;
  std::string folder, address, problem;
};

class SessionBus : public BusDaemon {
 public:
  SessionBus() : BusDaemon(kSession) {}
};

class SystemBus : public BusDaemon {
 public:
  SystemBus() : BusDaemon(kSystem) {}
};
