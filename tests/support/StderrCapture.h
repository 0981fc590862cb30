// Captures what is written to standard error (file descriptor 2), byte for byte.
#pragma once

#include <string>

class StderrCapture {
 public:
  StderrCapture();  // starts capturing
  ~StderrCapture();  // stops, if still capturing

  // Everything written since the start, or since the last Take; capture goes on.
  std::string Take();
  // Stops capturing and returns what was written since the last Take.
  std::string Stop();

 private:
  int saved = -1;
  int file = -1;
  long consumed = 0;
};
