// Waiting for what another process does, in real time.
#pragma once

#include <functional>

// Waits until the condition holds; false when it still does not after ten seconds.
bool Eventually(const std::function<bool()>& condition);
