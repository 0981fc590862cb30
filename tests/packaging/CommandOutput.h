// A shell command's standard output, with its exit status.
#pragma once

#include <cstdio>
#include <string>

inline std::string CommandOutput(const std::string& command, int& status) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return output;
  char buffer[4096];
  for (size_t count; (count = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, count);
  status = pclose(pipe);
  return output;
}
