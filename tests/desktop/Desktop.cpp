/*
 * Starts the built program as a child process in a temporary folder and drives its X display from
 * outside. The constructor forks and redirects the output to files; End sends a signal and
 * collects the status, and the destructor uses it before it removes the folder. Windows are found
 * by walking the server's tree. Input goes in through XTest at screen coordinates, which Origin
 * works out, and each input helper syncs so that the server has taken the events when it returns.
 * Pictures from Screenshot belong to the caller; KeepArtefact and Drawn only read them.
 */
#include <gtest/gtest.h>  // before X11, whose macros it would not survive

#include "Desktop.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

RunningOrrendel::RunningOrrendel(const std::vector<std::string>& arguments, const std::string& hotKeyFile) {
  char pattern[] = "/tmp/orrendel-desktop-XXXXXX";
  folder = mkdtemp(pattern);
  if (!hotKeyFile.empty()) std::ofstream(folder + "/HOTKEY.CFG", std::ios::binary) << hotKeyFile;
  const std::string program = ORRENDEL_BUNDLE_DIR "/Contents/MacOS/Orrendel";
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  // execv finds the end of the arguments by this null pointer. The entries before it point into
  // `program` and `arguments`, which outlive the call.
  argv.push_back(nullptr);
  const std::string out = folder + "/stdout", err = folder + "/stderr";
  pid = fork();
  if (pid == 0) {
    // If the test process dies without running the destructor, the kernel ends the program too.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // 126 means the folder could not be entered, 127 below that the program could not be executed.
    // _exit skips the exit handlers and output buffers copied from the test process.
    if (chdir(folder.c_str()) != 0) _exit(126);
    dup2(open("/dev/null", O_RDONLY), 0);
    dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
    dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
    setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
    setenv("XDG_STATE_HOME", (folder + "/state").c_str(), 0);  // a test may keep one across runs
    setenv("NO_AT_BRIDGE", "1", 1);  // no accessibility bus to look for
    execv(program.c_str(), argv.data());
    _exit(127);
  }
}

RunningOrrendel::~RunningOrrendel() {
  // After End the pid is -1 and must not reach kill, where -1 addresses every process the user may
  // signal.
  if (pid > 0) End(SIGTERM);
  fs::remove_all(folder);
}

int RunningOrrendel::End(int signal) {
  kill(pid, signal);
  int status = 0;
  // With WNOHANG waitpid gives 0 while the program runs, so the poll ends on the pass that
  // collects the child and fills in the status.
  const bool ended = Eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; });
  if (!ended) {
    kill(pid, SIGKILL);
    // SIGKILL cannot be caught, so this blocking wait comes to an end and leaves no zombie.
    waitpid(pid, nullptr, 0);
    ADD_FAILURE() << "the program did not end on " << sigabbrev_np(signal) << "; it wrote:\n" << Errors();
  }
  pid = -1;
  return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool RunningOrrendel::Running() { return pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0; }

std::string RunningOrrendel::Errors() const {
  std::ifstream file(folder + "/stderr");
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

namespace {

std::string TitleOf(Display* display, Window window) {
  char* name = nullptr;
  std::string title;
  if (XFetchName(display, window, &name) && name) title = name;
  if (name) XFree(name);
  return title;
}

// Depth first through all levels, as a window manager may put a top-level window inside a frame of
// its own. A window that vanished meanwhile fails the query and counts as not found.
Window Search(Display* display, Window parent, const std::string& title) {
  Window root = 0, up = 0, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, parent, &root, &up, &children, &count)) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < count && !found; ++i) {
    XWindowAttributes attributes{};
    // A hidden window does not match, so a test can wait for a dialog to close by waiting for 0.
    if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable &&
        TitleOf(display, children[i]) == title)
      found = children[i];
    if (!found) found = Search(display, children[i], title);
  }
  if (children) XFree(children);
  return found;
}

}  // namespace

Window WindowTitled(Display* display, const std::string& title) {
  return Search(display, DefaultRootWindow(display), title);
}

void Origin(Display* display, Window window, int& x, int& y) {
  Window child = 0;
  XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
}

void Press(Display* display, const std::vector<unsigned long>& keysyms) {
  for (unsigned long keysym : keysyms) XTestFakeKeyEvent(display, XKeysymToKeycode(display, keysym), True, CurrentTime);
  // Control, Alt, 2 go down in that order and come up as 2, Alt, Control, so the modifiers are
  // held for as long as the key is.
  for (auto it = keysyms.rbegin(); it != keysyms.rend(); ++it)
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, *it), False, CurrentTime);
  // Waits for the server, not for the program's reaction; callers poll for that.
  XSync(display, False);
}

void Drag(Display* display, int fromX, int fromY, int toX, int toY) {
  XTestFakeMotionEvent(display, -1, fromX, fromY, CurrentTime);
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XSync(display, False);
  for (int step = 1; step <= 10; ++step) {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // Multiplying before dividing keeps the steps even in whole numbers: for a distance of 150,
    // step 1 is at 15, step 5 at 75 and step 10 exactly at 150.
    XTestFakeMotionEvent(display, -1, fromX + (toX - fromX) * step / 10, fromY + (toY - fromY) * step / 10, CurrentTime);
    XSync(display, False);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  XSync(display, False);
}

void MoveTo(Display* display, int x, int y) {
  XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
  XSync(display, False);
}

void Click(Display* display, int x, int y, unsigned int button) {
  XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
  XTestFakeButtonEvent(display, button, True, CurrentTime);
  XTestFakeButtonEvent(display, button, False, CurrentTime);
  XSync(display, False);
}

GdkPixbuf* Screenshot(Display* display, Window window) {
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) return nullptr;
  int x = 0, y = 0;
  Origin(display, window, x, y);
  // From the root window: what the screen shows there, whoever drew it.
  XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, attributes.width, attributes.height, AllPlanes,
                            ZPixmap);
  if (!image) return nullptr;
  GdkPixbuf* shot = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, attributes.width, attributes.height);
  guchar* pixels = gdk_pixbuf_get_pixels(shot);
  // Rows may be padded, so a row starts at row * stride and not at row * width * 3.
  const int stride = gdk_pixbuf_get_rowstride(shot);
  for (int row = 0; row < attributes.height; ++row)
    for (int column = 0; column < attributes.width; ++column) {
      // The masks take the pixel as 0xRRGGBB: 0xFF8000 becomes the bytes 255, 128, 0.
      const unsigned long pixel = XGetPixel(image, column, row);
      guchar* out = pixels + row * stride + column * 3;
      out[0] = (pixel >> 16) & 0xFF;
      out[1] = (pixel >> 8) & 0xFF;
      out[2] = pixel & 0xFF;
    }
  XDestroyImage(image);
  return shot;
}

std::string KeepArtefact(GdkPixbuf* image, const std::string& name) {
  fs::create_directories(ORRENDEL_ARTEFACT_DIR);
  const std::string path = std::string(ORRENDEL_ARTEFACT_DIR) + "/" + name + ".png";
  gdk_pixbuf_save(image, path.c_str(), "png", nullptr, nullptr);
  return path;
}

bool Drawn(GdkPixbuf* image) {
  const guchar* pixels = gdk_pixbuf_read_pixels(image);
  const int channels = gdk_pixbuf_get_n_channels(image), stride = gdk_pixbuf_get_rowstride(image);
  long black = 0;
  for (int row = 0; row < gdk_pixbuf_get_height(image); ++row)
    for (int column = 0; column < gdk_pixbuf_get_width(image); ++column) {
      const guchar* pixel = pixels + row * stride + column * channels;
      if (pixel[0] == 0 && pixel[1] == 0 && pixel[2] == 0) ++black;
    }
  // Drawn means that less than half is pure black: of 10000 pixels, 4999 black ones pass and 5000
  // do not.
  return black * 2 < static_cast<long>(gdk_pixbuf_get_width(image)) * gdk_pixbuf_get_height(image);
}

