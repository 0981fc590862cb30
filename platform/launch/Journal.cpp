/*
 * Compares the numbers parsed from JOURNAL_STREAM with what fstat reports for standard error; any
 * failure on the way gives false.
 */
#include "launch/Journal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace platform::launch {

bool StandardErrorIsTheJournal() {
  const char* stream = std::getenv("JOURNAL_STREAM");
  if (!stream) return false;
  const char* end = stream + std::strlen(stream);
  unsigned long long device = 0, inode = 0;
  auto [colon, deviceError] = std::from_chars(stream, end, device);
  if (deviceError != std::errc() || colon == end || *colon != ':') return false;
  auto [last, inodeError] = std::from_chars(colon + 1, end, inode);
  // The digits must run to the end: "8:123x" stops at the x and is refused.
  if (inodeError != std::errc() || last != end) return false;
  struct stat status {};
  if (fstat(STDERR_FILENO, &status) != 0) return false;
  // Both must match, as an inode number is unique only within its device.
  return status.st_dev == device && status.st_ino == inode;
}

}  // namespace platform::launch
