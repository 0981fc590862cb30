// A helper program a test starts (a bus, a compositor, a mock service): its output is not the
// test's business, and it ends when the test's process does.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

// Starts the program (arguments[0] is its path) with standard output and error going nowhere;
// `prepare` runs in the child first (the environment, the folder). The child's id, -1 when none.
pid_t StartQuietly(const std::vector<std::string>& arguments, const std::function<void()>& prepare = {});
