// Every test runs on the virtual clock: waits and timers cost no real time, and in English,
// whatever the locale of the one who runs it (the programs a test starts inherit it); a test
// of another language asks for it itself.
//
// With ORRENDEL_FAULT_LOG set to a file, each test appends to it the platform calls it made
// and those it made fail, one "checked" or "failed" line each with the test executable and
// the test's name: what scripts/fault-table makes the fault table in docs/ from.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "system/Clock.h"
#include "system/Faults.h"

namespace {

class FaultLog : public testing::EmptyTestEventListener {
 public:
  FaultLog(const char* path, std::string executable) : path(path), executable(std::move(executable)) {}

  void OnTestEnd(const testing::TestInfo& test) override {
    FILE* log = std::fopen(path, "a");
    if (!log) return;
    const std::string name = std::string(test.test_suite_name()) + "." + test.name();
    for (const std::string& call : platform::faults::CheckedCalls())
      std::fprintf(log, "checked %s %s %s\n", call.c_str(), executable.c_str(), name.c_str());
    for (const std::string& call : platform::faults::FailedCalls())
      std::fprintf(log, "failed %s %s %s\n", call.c_str(), executable.c_str(), name.c_str());
    std::fclose(log);
  }

 private:
  const char* path;
  const std::string executable;
};

}  // namespace

int main(int argc, char** argv) {
  platform::clock::UseVirtual();
  for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"}) unsetenv(variable);
  setenv("LANG", "C.UTF-8", 1);
  testing::InitGoogleTest(&argc, argv);
  if (const char* path = std::getenv("ORRENDEL_FAULT_LOG")) {
    const std::string executable = argv[0];
    testing::UnitTest::GetInstance()->listeners().Append(
        new FaultLog(path, executable.substr(executable.find_last_of('/') + 1)));
  }
  return RUN_ALL_TESTS();
}
