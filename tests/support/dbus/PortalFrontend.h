// Debian's own desktop portal (xdg-desktop-portal) on a bus of the test's own, in a desktop the
// test names: it reads only the test's .portal file, which gives GlobalShortcuts to the
// backend of that name, and it runs until the object goes.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

class PortalFrontend {
 public:
  static constexpr const char* kProgram = "/usr/libexec/xdg-desktop-portal";
  static constexpr const char* kDesktop = "OrrendelTest";  // XDG_CURRENT_DESKTOP of the portal and the program

  static bool Installed();
  // Starts the portal with the backend's D-Bus name for GlobalShortcuts; waits for its name.
  PortalFrontend(const std::string& busAddress, const std::string& backendName);
  ~PortalFrontend();
  PortalFrontend(const PortalFrontend&) = delete;
  PortalFrontend& operator=(const PortalFrontend&) = delete;

  bool Serving() const { return serving; }  // org.freedesktop.portal.Desktop is owned

 private:
  std::string folder;
  pid_t pid = -1;
  bool serving = false;
};

// The parts the portal names a caller's Request and Session objects after ("1_42" for ":1.42"),
// one per connection the process has on the bus.
std::vector<std::string> SenderPartsOf(const std::string& busAddress, pid_t process);
