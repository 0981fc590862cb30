/*
 * Does region arithmetic on lists of rectangles. Union, difference and intersection are all built
 * from Difference, which cuts rectangles apart with Subtract, so the pieces stay free of overlap.
 * Each result is complete before it is stored, so the destination may also be one of the sources.
 * If a region passed in is not live, these operations change nothing.
 */
#include "carbon/QuickDraw.h"

#include <algorithm>
#include <vector>

#include "system/LiveObjects.h"

// A region is a set of rectangles that do not overlap.
struct OpaqueRgnHandle {
  std::vector<Rect> rects;
};

namespace {

constexpr const char* kRegion = "Region";

bool Live(RgnHandle rgn) { return rgn && platform::live::Use(kRegion, rgn); }

bool IsEmpty(const Rect& r) { return r.bottom <= r.top || r.right <= r.left; }

// The parts of a that lie outside b: at most four rectangles.
void Subtract(const Rect& a, const Rect& b, std::vector<Rect>& out) {
  const short top = std::max(a.top, b.top), bottom = std::min(a.bottom, b.bottom);
  const short left = std::max(a.left, b.left), right = std::min(a.right, b.right);
  if (bottom <= top || right <= left) {
    out.push_back(a);
    return;
  }
  // Above and below take the full width of a, and the side pieces only the height of the overlap,
  // so no two pieces overlap. In top, left, bottom, right order, {0, 0, 10, 10} minus {2, 3, 5, 7}
  // gives {0, 0, 2, 10}, {5, 0, 10, 10}, {2, 0, 5, 3} and {2, 7, 5, 10}.
  const Rect pieces[] = {
      {a.top, a.left, top, a.right},          // above
      {bottom, a.left, a.bottom, a.right},    // below
      {top, a.left, bottom, left},            // left of the overlap
      {top, right, bottom, a.right},          // right of the overlap
  };
  for (const Rect& piece : pieces)
    if (!IsEmpty(piece)) out.push_back(piece);
}

std::vector<Rect> Difference(const std::vector<Rect>& a, const std::vector<Rect>& b) {
  std::vector<Rect> rest = a;
  for (const Rect& cut : b) {
    std::vector<Rect> next;
    // Each cut is applied to what the earlier cuts left, so a piece survives only if it lies
    // outside all of b.
    for (const Rect& r : rest) Subtract(r, cut, next);
    rest = std::move(next);
  }
  return rest;
}

}  // namespace

RgnHandle NewRgn() {
  auto* rgn = new OpaqueRgnHandle;
  platform::live::Created(kRegion, rgn);
  return rgn;
}

void DisposeRgn(RgnHandle rgn) {
  if (!rgn || !platform::live::Released(kRegion, rgn)) return;
  delete rgn;
}

void RectRgn(RgnHandle rgn, const Rect* r) {
  if (!Live(rgn) || !r) return;
  rgn->rects.clear();
  if (!IsEmpty(*r)) rgn->rects.push_back(*r);
}

void SetEmptyRgn(RgnHandle rgn) {
  if (Live(rgn)) rgn->rects.clear();
}

void UnionRgn(RgnHandle srcRgnA, RgnHandle srcRgnB, RgnHandle dstRgn) {
  if (!Live(srcRgnA) || !Live(srcRgnB) || !Live(dstRgn)) return;
  std::vector<Rect> result = srcRgnA->rects;
  // Adds only the parts of B outside A; adding B whole would break the rule that rectangles do not
  // overlap.
  for (const Rect& r : Difference(srcRgnB->rects, srcRgnA->rects)) result.push_back(r);
  dstRgn->rects = std::move(result);
}

void DiffRgn(RgnHandle srcRgnA, RgnHandle srcRgnB, RgnHandle dstRgn) {
  if (!Live(srcRgnA) || !Live(srcRgnB) || !Live(dstRgn)) return;
  dstRgn->rects = Difference(srcRgnA->rects, srcRgnB->rects);
}

void SectRgn(RgnHandle srcRgnA, RgnHandle srcRgnB, RgnHandle dstRgn) {
  if (!Live(srcRgnA) || !Live(srcRgnB) || !Live(dstRgn)) return;
  // Taking from A what lies outside B leaves the common part: for spans 0 to 10 and 5 to 15, A
  // minus B is 0 to 5, and A minus that is 5 to 10.
  dstRgn->rects = Difference(srcRgnA->rects, Difference(srcRgnA->rects, srcRgnB->rects));
}

void OffsetRgn(RgnHandle rgn, short dh, short dv) {
  if (!Live(rgn)) return;
  for (Rect& r : rgn->rects) {
    r.top = static_cast<short>(r.top + dv);
    r.bottom = static_cast<short>(r.bottom + dv);
    r.left = static_cast<short>(r.left + dh);
    r.right = static_cast<short>(r.right + dh);
  }
}

Boolean EmptyRgn(RgnHandle rgn) { return !Live(rgn) || rgn->rects.empty(); }

Boolean PtInRgn(Point pt, RgnHandle rgn) {
  if (!Live(rgn)) return false;
  return std::any_of(rgn->rects.begin(), rgn->rects.end(), [&](const Rect& r) {
    // The bottom and right edges are outside, so a point on the border of two adjoining rectangles
    // belongs to just one.
    return pt.v >= r.top && pt.v < r.bottom && pt.h >= r.left && pt.h < r.right;
  });
}

Rect* GetRegionBounds(RgnHandle region, Rect* bounds) {
  if (!bounds) return bounds;
  *bounds = Rect{0, 0, 0, 0};
  if (!Live(region) || region->rects.empty()) return bounds;
  *bounds = region->rects.front();
  // Growing from the first rectangle rather than from the zero one matters: {50, 50, 60, 60} would
  // otherwise give {0, 0, 60, 60}.
  for (const Rect& r : region->rects) {
    bounds->top = std::min(bounds->top, r.top);
    bounds->left = std::min(bounds->left, r.left);
    bounds->bottom = std::max(bounds->bottom, r.bottom);
    bounds->right = std::max(bounds->right, r.right);
  }
  return bounds;
}
