// The launch options: the input is the process's arguments, separated by NUL bytes. Parsing
// either gives options to start with, or an exit with status 0 (help, version) or 2 (an
// error) and something to print.
#include <cstdlib>
#include <string>
#include <vector>

#include "launch/LaunchOptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kMostArguments = 16;
  std::vector<std::string> words{"Orrendel"};
  std::string word;
  for (size_t at = 0; at < size && words.size() < kMostArguments; ++at) {
    if (data[at] != 0) {
      word += static_cast<char>(data[at]);
      continue;
    }
    words.push_back(word);
    word.clear();
  }
  if (!word.empty()) words.push_back(word);
  std::vector<char*> argv;
  for (std::string& each : words) argv.push_back(each.data());
  argv.push_back(nullptr);
  const platform::launch::ParsedArguments parsed = platform::launch::ParseLaunchOptions(
      static_cast<int>(words.size()), argv.data(), platform::launch::DefaultLaunchOptions());
  if (parsed.options) return 0;
  if (parsed.exitStatus == 0 && !parsed.output.empty() && parsed.error.empty()) return 0;
  if (parsed.exitStatus == 2 && !parsed.error.empty()) return 0;
  std::abort();  // an exit that says nothing, or with another status
}
