// The built program on an X server of the test's own, as a person at a Linux desktop uses it:
// input through XTest, what it shows read back from the server, screenshots kept as artefacts.
#pragma once

#include <X11/Xlib.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "Eventually.h"
#include "Pictures.h"

// The program running in a working directory of its own, its output in files there; with the
// hot key file given (its 160 bytes), or its own defaults.
class RunningOrrendel {
 public:
  explicit RunningOrrendel(const std::vector<std::string>& arguments, const std::string& hotKeyFile = "");
  ~RunningOrrendel();  // SIGTERM, then waits for it
  RunningOrrendel(const RunningOrrendel&) = delete;
  RunningOrrendel& operator=(const RunningOrrendel&) = delete;

  bool Running();
  // Sends the signal and waits for the end: the exit status, or -1 when it did not end by
  // itself (then it is killed) or ended by a signal.
  int End(int signal);
  std::string Errors() const;  // what it wrote to standard error so far
  const std::string& Folder() const { return folder; }
  pid_t Id() const { return pid; }

 private:
  pid_t pid = -1;
  std::string folder;
};


// The X helpers expect an error handler that lets the test go on (windows come and go).

// The shown top-level window with the title, 0 when there is none.
Window WindowTitled(Display* display, const std::string& title);
// Where a window's top left corner is on the screen.
void Origin(Display* display, Window window, int& x, int& y);

void Press(Display* display, const std::vector<unsigned long>& keysyms);  // held in order, released in reverse
void Click(Display* display, int x, int y, unsigned int button = 1);
void MoveTo(Display* display, int x, int y);  // the pointer, no button
// The left button pressed at one place, moved in steps to another and released there.
void Drag(Display* display, int fromX, int fromY, int toX, int toY);

// The window's pixels as the screen shows them (a new reference).
GdkPixbuf* Screenshot(Display* display, Window window);
// Kept in the build's artefact folder; the path written.
std::string KeepArtefact(GdkPixbuf* image, const std::string& name);
// Whether the window has been drawn: the server's empty screen is black.
bool Drawn(GdkPixbuf* image);
