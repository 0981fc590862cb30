// A session bus of the test's own: dbus-daemon on a socket of its own, stopped with the object.
// The program finds it by the address, which the constructor puts into DBUS_SESSION_BUS_ADDRESS.
// Linked in, this also keeps the programs a test starts off the desktop's own session bus: they
// reach only a bus of a test's own.
#pragma once

#include <sys/types.h>

#include <string>

class SessionBus {
 public:
  SessionBus();
  ~SessionBus();
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;

  static bool Installed();
  const std::string& Address() const { return address; }  // empty when it did not start
  const std::string& Problem() const { return problem; }

 private:
  pid_t pid = -1;
  std::string address, problem;
};
