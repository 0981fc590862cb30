#include "frontends/gtk/FrameLayout.h"

#include <algorithm>
#include <set>

namespace platform::gtk {

void AxisLayout::Require(int from, int to, int length) { requirements.push_back({from, to, length}); }

// The edges in their order: each goes where the gap before it, and every stretch ending on it,
// put it, whichever is furthest; the requirements only look back, so one pass settles them.
std::map<int, int> AxisLayout::Solve() const {
  std::set<int> edges;
  for (const Requirement& each : requirements) {
    edges.insert(each.from);
    edges.insert(each.to);
  }
  std::map<int, int> placed;
  for (int edge : edges) {
    if (placed.empty()) {
      placed[edge] = edge;
      continue;
    }
    const auto& [before, beforeAt] = *placed.rbegin();
    int at = beforeAt + (edge - before);
    for (const Requirement& each : requirements)
      if (each.to == edge && each.from < edge) at = std::max(at, placed.at(each.from) + each.length);
    placed[edge] = at;
  }
  return placed;
}

}  // namespace platform::gtk
