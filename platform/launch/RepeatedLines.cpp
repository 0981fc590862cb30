/*
 * Bytes matching the remembered line are held back; others go to the write callback while a copy
 * builds in the same buffer for the next comparison. That state carries over between calls to
 * Take, and Finish has to come last to release a pending count or partly matched line.
 */
#include "launch/RepeatedLines.h"

#include <cstring>

// Runs in the log's writer, a process forked from one with threads: nothing here allocates or
// takes a lock (no stdio either; the count is formatted by hand).

namespace platform::launch {

void RepeatedLines::Take(const char* data, size_t length) {
  while (length > 0) {
    if (matching) {
      size_t same = 0;
      while (same < length && held + same < previousLength && data[same] == line[held + same]) ++same;
      held += same;
      data += same;
      length -= same;
      if (held == previousLength) {  // the whole line again, its line break included
        ++repeats;
        held = 0;
        continue;
      }
      if (length == 0) return;
      // After "abc\n", an incoming "abd\n" stops with held at 2: "ab" is written here, then "d\n"
      // lands at line + 2, which already follows the right prefix.
      Diverge();
    }
    const char* lineEnd = static_cast<const char*>(std::memchr(data, '\n', length));
    const size_t piece = lineEnd ? static_cast<size_t>(lineEnd - data) + 1 : length;
    lineKept = write(into, data, piece) && lineKept;
    if (!tooLong && held + piece <= kLongestCompared) {
      std::memcpy(line + held, data, piece);
      held += piece;
    } else {
      tooLong = true;
    }
    data += piece;
    length -= piece;
    if (lineEnd) {
      // Zero makes BeginLine skip matching, so the next line is written in full even if identical.
      previousLength = tooLong || !lineKept ? 0 : held;
      BeginLine();
    }
  }
}

void RepeatedLines::Finish() {
  if (matching && held > 0) {
    Diverge();
  } else {
    WriteCount();
  }
}

void RepeatedLines::Diverge() {
  WriteCount();
  if (held > 0) write(into, line, held);
  matching = false;
  tooLong = false;
}

void RepeatedLines::WriteCount() {
  if (repeats == 0) return;
  static const char kBefore[] = "previous line repeated ";
  static const char kAfter[] = " times\n";
  char text[sizeof kBefore + 20 + sizeof kAfter];
  std::memcpy(text, kBefore, sizeof kBefore - 1);
  char digits[20];
  size_t count = 0;
  // Digits come out lowest first, 120 as '0', '2', '1', and are reversed below; 20 hold the
  // largest 64-bit count.
  for (unsigned long long left = repeats; left > 0 || count == 0; left /= 10) digits[count++] = char('0' + left % 10);
  size_t length = sizeof kBefore - 1;
  while (count > 0) text[length++] = digits[--count];
  std::memcpy(text + length, kAfter, sizeof kAfter - 1);
  length += sizeof kAfter - 1;
  write(into, text, length);
  repeats = 0;
}

void RepeatedLines::BeginLine() {
  held = 0;
  tooLong = false;
  lineKept = true;
  matching = previousLength > 0;
}

}  // namespace platform::launch
