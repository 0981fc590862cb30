// Where a window's widgets go when their text needs more room than the nib's frames give:
// along each axis, every edge of a frame moves on by what the widgets before it grew, so that
// each widget gets at least its frame and at least its natural size, every gap between edges
// stays as wide as in the nib, and what did not overlap in the nib does not overlap now
// (the edges keep their order).
#pragma once

#include <map>
#include <vector>

namespace platform::gtk {

class AxisLayout {
 public:
  // The stretch from one edge to a later one (nib coordinates) needs at least length.
  void Require(int from, int to, int length);
  // Each edge named by a requirement, with where it goes; the first edge stays.
  std::map<int, int> Solve() const;

 private:
  struct Requirement {
    int from, to, length;
  };
  std::vector<Requirement> requirements;
};

}  // namespace platform::gtk
