// Waiting in real time for what another process does.
#pragma once

#include <functional>

// Waits, in real time, until the condition holds; false when it still does not after a while (10 s).
bool Eventually(const std::function<bool()>& condition);
