/*
 * Reads small files whole and replaces files so that a reader finds either the old or the new one.
 * WriteNewFile fills a temporary file from CreateBeside, closes it and hands it to PutInPlace,
 * which renames it or removes it. The temporary lies in the same folder because a rename works
 * only within one file system.
 */
#include "system/FileContents.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>

namespace platform::files {

std::optional<std::string> ReadFileContents(const std::string& path, size_t limit, struct stat* status) {
  // O_NONBLOCK keeps the open from waiting for a FIFO's writer; O_NOCTTY keeps a terminal from
  // becoming the controlling one.
  const int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (descriptor < 0) return std::nullopt;
  struct stat opened {};
  std::optional<std::string> contents;
  // The open descriptor is examined, not the path, so the check and the read concern the same
  // file.
  if (fstat(descriptor, &opened) == 0 && S_ISREG(opened.st_mode) && static_cast<size_t>(opened.st_size) <= limit) {
    // One byte more than the limit is asked for, so that a file grown since is refused too.
    std::string bytes(static_cast<size_t>(opened.st_size) + 1, '\0');
    size_t read = 0;
    bool failed = false;
    while (read < bytes.size()) {
      const ssize_t got = ::read(descriptor, bytes.data() + read, bytes.size() - read);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        failed = got < 0;
        break;
      }
      read += static_cast<size_t>(got);
    }
    // A file that shrank meanwhile is accepted with the bytes it still had.
    if (!failed && read <= static_cast<size_t>(opened.st_size)) {
      bytes.resize(read);
      contents = std::move(bytes);
    }
  }
  close(descriptor);
  if (contents && status) *status = opened;
  return contents;
}

int CreateBeside(const std::string& file, std::string& temporary) {
  temporary = file + ".XXXXXX";
  const int descriptor = mkostemp(temporary.data(), O_CLOEXEC);
  // mkostemp makes the file 0600; fchmod, unlike a mode given to open, is not cut by the umask.
  if (descriptor >= 0) fchmod(descriptor, S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH);
  return descriptor;
}

bool MissingOrRegular(const std::string& file) {
  struct stat status {};
  return lstat(file.c_str(), &status) == 0 ? S_ISREG(status.st_mode) : errno == ENOENT;
}

bool PutInPlace(const std::string& temporary, const std::string& file) {
  if (MissingOrRegular(file) && rename(temporary.c_str(), file.c_str()) == 0) return true;
  unlink(temporary.c_str());
  return false;
}

bool WriteNewFile(const std::string& file, const void* bytes, size_t size, NewFileOptions options) {
  std::string temporary;
  const int descriptor = CreateBeside(file, temporary);
  if (descriptor < 0) return false;
  bool written = fchmod(descriptor, options.mode) == 0;
  const auto* next = static_cast<const char*>(bytes);
  while (written && size > 0) {
    const ssize_t count = write(descriptor, next, size);
    if (count < 0 && errno == EINTR) continue;
    written = count > 0;
    if (written) {
      next += count;
      size -= static_cast<size_t>(count);
    }
  }
  if (written && options.flushed) written = fsync(descriptor) == 0;
  // close stands first so that the descriptor is closed after a failed write too.
  written = close(descriptor) == 0 && written;
  if (written) return PutInPlace(temporary, file);
  unlink(temporary.c_str());
  return false;
}

}  // namespace platform::files
