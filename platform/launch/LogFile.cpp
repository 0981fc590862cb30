#include "launch/LogFile.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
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
#include "launch/UnblockedStandardError.h"
#include "launch/XdgPlaces.h"

// Standard error goes into a socket, and a process of its own, forked here, copies the socket
// into the file and sets the file aside when it reaches its size. The program writes its
// diagnostics with fprintf(stderr, ...), unbuffered, so every byte is in the socket as soon as it
// is written: nothing needs flushing at exit, and when Orrendel crashes or is killed the kernel
// keeps what it wrote in the socket until the writer has copied it. A file written directly could only be
// checked for its size by the program's own writes, which the platform cannot see.

namespace platform::launch {
namespace {

// The bytes written, up to the first write that takes none (a full disk, the file-size limit),
// whose errno is left for the caller.
size_t WriteAll(int file, const char* data, size_t length) {
  size_t done = 0;
  while (done < length) {
    const ssize_t written = write(file, data + done, length - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      if (written == 0) errno = ENOSPC;
      break;
    }
    done += static_cast<size_t>(written);
  }
  return done;
}

// The open log and where it is, with its size and whether its last byte ends a line.
struct Log {
  int file;
  const char* path;
  const char* rotated;
  off_t cap;
  off_t size = 0;  // what the file holds: bytes it did not take never count
  bool atLineEnd = true;
  unsigned long lost = 0;  // pieces the file did not take since it last took one
  int lostBecause = 0;

  // The file is set aside and a new one begun, made afresh (never an existing name or a link
  // put there meanwhile); when either step fails the bytes keep going to the file at hand, over
  // its cap rather than lost.
  void Rotate() {
    if (rename(path, rotated) == 0) {
      const int fresh = open(path, O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
      if (fresh >= 0) {
        close(file);
        file = fresh;
      }
    }
    size = 0;
    atLineEnd = true;
  }

  // A piece the file does not take whole (a full disk, the file-size limit) is lost and
  // counted; the size stays what the file holds, so a file that took nothing is never set
  // aside over the one before. The first piece the file takes again is preceded by one line
  // saying how many were lost.
  bool Write(const char* data, size_t length) {
    if (lost > 0 && !WriteLostLine()) {
      ++lost;
      return false;
    }
    const size_t written = WriteAll(file, data, length);
    size += static_cast<off_t>(written);
    if (written > 0) atLineEnd = data[written - 1] == '\n';
    if (written < length) {
      ++lost;
      lostBecause = errno;
      return false;
    }
    return true;
  }

  bool WriteLostLine() {
    char line[200];
    const char* because = strerrordesc_np(lostBecause);
    const int length = std::snprintf(line, sizeof line, "%sOrrendel: %lu lines of diagnostics could not be written to the log: %s\n",
                                     atLineEnd ? "" : "\n", lost, because ? because : "unknown error");
    const size_t written = WriteAll(file, line, static_cast<size_t>(length));
    size += static_cast<off_t>(written);
    if (written > 0) atLineEnd = line[written - 1] == '\n';
    if (written < static_cast<size_t>(length)) return false;
    lost = 0;
    return true;
  }

  // Each piece is a line with its line break, or what there is of the last one; a line goes
  // whole into a new file when it does not fit, and only a line longer than the room left
  // is split at the cap. False when any of it was lost.
  bool Append(const char* data, size_t length) {
    bool kept = true;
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
      kept = Write(data, piece) && kept;
      data += piece;
      length -= piece;
    }
    return kept;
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
      [](void* target, const char* data, size_t length) { return static_cast<Log*>(target)->Append(data, length); }, &into);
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
      // Orrendel has ended; a process it started may still hold the socket, so what is in it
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

namespace {

// The log's folder, made when missing, opened without following a link at its own name: a
// folder replaced by a link would send the lines wherever it points.
int OpenLogFolder(const std::string& folder, std::string& problem) {
  if (!xdg::MakeFolder(folder, problem)) {
    problem = "cannot make the log's folder '" + folder + "': " + problem;
    return -1;
  }
  const int opened = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (opened >= 0) return opened;
  const int error = errno;
  struct stat status {};
  if (lstat(folder.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
    problem = "the log's folder '" + folder + "' is a link; the log is kept only in a folder itself";
  } else {
    problem = "cannot open the log's folder '" + folder + "': " + std::strerror(error);
  }
  return -1;
}

// The log in its folder: the regular file there, or a new one made for it exclusively. Never
// through a link, and never a FIFO or a device, which would hang the start or take the lines
// elsewhere: the open does not wait, and what it opened is checked before anything is written.
int OpenLogIn(int folder, const std::string& path, std::string& problem) {
  const std::string name = std::filesystem::path(path).filename().string();
  constexpr int kFlags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int log = openat(folder, name.c_str(), kFlags);
  if (log < 0 && errno == ENOENT) log = openat(folder, name.c_str(), kFlags | O_CREAT | O_EXCL, 0600);
  const int error = errno;
  struct stat status {};
  const bool found = log >= 0 ? fstat(log, &status) == 0 : fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
  if (found && S_ISLNK(status.st_mode)) {
    problem = "the log '" + path + "' is a link; only a regular file is written to";
  } else if (found && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) {
    problem = "the log '" + path + "' is not a regular file; only a regular file is written to";
  } else if (log < 0) {
    problem = "cannot open the log '" + path + "': " + std::strerror(error);
  } else {
    return log;
  }
  if (log >= 0) close(log);
  return -1;
}

// The cap, or the file-size limit when that is lower: the log is set aside where it must stop
// growing, so that a limit costs no diagnostics.
off_t CapWithin(off_t cap) {
  rlimit limit {};
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      limit.rlim_cur < static_cast<rlim_t>(cap))
    return static_cast<off_t>(limit.rlim_cur);
  return cap;
}

}  // namespace

bool StartLogFile(const std::string& file, std::string& problem) {
  const std::string path = std::filesystem::absolute(file).lexically_normal().string();
  const std::string rotated = path + ".1";
  const int folder = OpenLogFolder(std::filesystem::path(path).parent_path().string(), problem);
  if (folder < 0) return false;
  const int log = OpenLogIn(folder, path, problem);
  close(folder);
  if (log < 0) return false;
  // A socket rather than a pipe: the program's own diagnostics can then be sent without
  // waiting, one send at a time, while what it starts inherits an ordinary blocking descriptor.
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    problem = "cannot open the log '" + path + "': " + std::strerror(errno);
    close(log);
    return false;
  }
  shutdown(ends[0], SHUT_WR);
  // -1 on a kernel without pidfds: the writer then ends with the end of its input alone.
  const int self = static_cast<int>(syscall(SYS_pidfd_open, getpid(), 0));
  const pid_t writer = fork();
  if (writer == 0) {
    // The writer outlasts the signals that end Orrendel (a Control-C, the session's SIGTERM to
    // the group), so that it copies Orrendel's last lines; a file-size limit fails its writes
    // rather than ending it.
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ}) ::signal(signal, SIG_IGN);
    CloseAllBut({ends[0], self, log});
    CopyIntoCappedLog(ends[0], self, log, path.c_str(), rotated.c_str(), CapWithin(kLogCap));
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
  NeverWaitOnStandardError();
  return true;
}

}  // namespace platform::launch
