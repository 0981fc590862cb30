#include "launch/LogFile.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <initializer_list>

#include "launch/RepeatedLines.h"
#include "launch/XdgPlaces.h"

// Standard error goes into a pipe, and a process of its own, forked here, copies the pipe into
// the file and sets the file aside when it reaches its size. The program writes its diagnostics
// with fprintf(stderr, ...), unbuffered, so every byte is in the pipe as soon as it is written:
// nothing needs flushing at exit, and when Orrendel crashes or is killed the kernel keeps what
// it wrote in the pipe until the writer has copied it. A file written directly could only be
// checked for its size by the program's own writes, which the platform cannot see.

namespace platform::launch {
namespace {

void WriteAll(int file, const char* data, size_t length) {
  while (length > 0) {
    const ssize_t written = write(file, data, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // a full disk: these bytes cannot be kept anywhere
    data += written;
    length -= static_cast<size_t>(written);
  }
}

// The open log and where it is, with its size and whether its last byte ends a line.
struct Log {
  int file;
  const char* path;
  const char* rotated;
  off_t cap;
  off_t size = 0;
  bool atLineEnd = true;

  // The file is set aside and a new one begun; when either step fails the bytes keep going to
  // the file at hand, over its cap rather than lost.
  void Rotate() {
    if (rename(path, rotated) == 0) {
      const int fresh = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
      if (fresh >= 0) {
        close(file);
        file = fresh;
      }
    }
    size = 0;
    atLineEnd = true;
  }

  // Each piece is a line with its line break, or what there is of the last one; a line goes
  // whole into a new file when it does not fit, and only a line longer than the room left
  // is split at the cap.
  void Append(const char* data, size_t length) {
    while (length > 0) {
      const char* lineEnd = static_cast<const char*>(std::memchr(data, '\n', length));
      size_t piece = lineEnd ? static_cast<size_t>(lineEnd - data) + 1 : length;
      if (size > 0 && atLineEnd && size + static_cast<off_t>(piece) > cap) Rotate();
      const off_t room = size < cap ? cap - size : 0;
      piece = std::min(piece, static_cast<size_t>(room));
      if (piece == 0) {
        Rotate();
        continue;
      }
      WriteAll(file, data, piece);
      size += static_cast<off_t>(piece);
      atLineEnd = data[piece - 1] == '\n';
      data += piece;
      length -= piece;
    }
  }
};

// Everything but the writer's own descriptors is closed, so that nothing the program holds
// (its bus connection, the display, a test's pipes) stays open in the writer after Orrendel ends.
void CloseAllBut(std::initializer_list<int> kept) {
  int from = 0;
  int sorted[3] = {-1, -1, -1};
  std::copy(kept.begin(), kept.end(), sorted);
  std::sort(sorted, sorted + kept.size());
  for (int file : sorted) {
    if (file < 0) continue;
    if (file > from) close_range(static_cast<unsigned>(from), static_cast<unsigned>(file - 1), 0);
    from = file + 1;
  }
  close_range(static_cast<unsigned>(from), ~0u, 0);
}

}  // namespace

void CopyIntoCappedLog(int input, int writerOf, int log, const char* path, const char* rotated, off_t cap) {
  Log into{log, path, rotated, cap};
  struct stat status {};
  if (fstat(log, &status) == 0) into.size = status.st_size;
  char last = '\n';
  if (into.size > 0 && pread(log, &last, 1, into.size - 1) == 1) into.atLineEnd = last == '\n';
  RepeatedLines lines(
      [](void* target, const char* data, size_t length) { static_cast<Log*>(target)->Append(data, length); }, &into);
  static char buffer[1 << 16];
  pollfd watched[2] = {{input, POLLIN, 0}, {writerOf, POLLIN, 0}};
  for (;;) {
    if (poll(watched, writerOf >= 0 ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (watched[0].revents) {
      const ssize_t count = read(input, buffer, sizeof buffer);
      if (count > 0) {
        lines.Take(buffer, static_cast<size_t>(count));
        continue;
      }
      if (count < 0 && errno == EINTR) continue;
      break;  // the end of the input: every writer has closed it
    }
    if (watched[1].revents) {
      // Orrendel has ended; a process it started may still hold the pipe, so what is in it
      // now is the last of Orrendel's.
      fcntl(input, F_SETFL, O_NONBLOCK);
      ssize_t count;
      while ((count = read(input, buffer, sizeof buffer)) > 0) lines.Take(buffer, static_cast<size_t>(count));
      break;
    }
  }
  lines.Finish();
  close(into.file);
}

bool StartLogFile(const std::string& file, std::string& problem) {
  const std::string path = std::filesystem::absolute(file).lexically_normal().string();
  const std::string rotated = path + ".1";
  const std::string folder = std::filesystem::path(path).parent_path().string();
  if (!xdg::MakeFolder(folder, problem)) {
    problem = "cannot make the log's folder '" + folder + "': " + problem;
    return false;
  }
  const int log = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  int ends[2];
  if (log < 0 || pipe2(ends, O_CLOEXEC) != 0) {
    problem = "cannot open the log '" + path + "': " + std::strerror(errno);
    if (log >= 0) close(log);
    return false;
  }
  // -1 on a kernel without pidfds: the writer then ends with the end of its input alone.
  const int self = static_cast<int>(syscall(SYS_pidfd_open, getpid(), 0));
  const pid_t writer = fork();
  if (writer == 0) {
    // The writer outlasts the signals that end Orrendel (a Control-C, the session's SIGTERM to
    // the group), so that it copies Orrendel's last lines.
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::signal(signal, SIG_IGN);
    CloseAllBut({ends[0], self, log});
    CopyIntoCappedLog(ends[0], self, log, path.c_str(), rotated.c_str(), kLogCap);
    _exit(0);
  }
  const int forkError = errno;
  close(ends[0]);
  close(log);
  if (self >= 0) close(self);
  if (writer < 0) {
    close(ends[1]);
    problem = "cannot start the log '" + path + "': " + std::strerror(forkError);
    return false;
  }
  dup2(ends[1], STDERR_FILENO);
  close(ends[1]);
  // A writer killed from outside costs the diagnostics after it, not Orrendel itself.
  signal(SIGPIPE, SIG_IGN);
  return true;
}

}  // namespace platform::launch
