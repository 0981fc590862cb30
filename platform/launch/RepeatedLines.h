// The log's writer writes a run of identical lines once, followed by "previous line repeated N
// times" when a different line comes or the copying ends, as system logs do: the status read's
// line every 2 s then costs one line and a count instead of filling the log. Every line that
// differs from the one before it is written byte for byte, as it came.
#pragma once

#include <cstddef>

namespace platform::launch {

class RepeatedLines {
 public:
  // Where the bytes to keep go; called with pieces of any size. False: the bytes were lost (a
  // full disk), so the line they belong to is no previous line for the next to repeat.
  using Write = bool (*)(void* into, const char* data, size_t length);
  // A line longer than this (with its line break) is never taken for a repeat.
  static constexpr size_t kLongestCompared = 4096;

  RepeatedLines(Write write, void* into) : write(write), into(into) {}

  // The next bytes, in pieces as they arrived: a line may come in several.
  void Take(const char* data, size_t length);

  // The end of the copying: the count of the run at hand, then what came of a line that was
  // the previous one so far.
  void Finish();

 private:
  // The line at hand turns out different from the previous one: the run's count, then its
  // bytes held so far, are written, and the rest of it goes out as it comes.
  void Diverge();
  void WriteCount();
  void BeginLine();

  Write write;
  void* into;
  // Matching: the previous line (previousLength bytes, with its line break), of which the
  // first `held` are what has come of the line at hand, not yet written. Otherwise: the line
  // at hand so far (`held` bytes), to be the previous one at its line break.
  char line[kLongestCompared];
  size_t previousLength = 0;  // 0: no line to compare with
  size_t held = 0;
  bool matching = false;
  bool tooLong = false;  // the line at hand is longer than the buffer
  bool lineKept = true;  // every piece of the line at hand reached the log
  unsigned long long repeats = 0;
};

}  // namespace platform::launch
