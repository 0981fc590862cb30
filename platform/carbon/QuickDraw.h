// QuickDraw as far as windows need it: regions (areas made of rectangles) and text styles.
#pragma once

#include "carbon/HIToolboxTypes.h"

typedef unsigned char Style;

RgnHandle NewRgn();
void DisposeRgn(RgnHandle rgn);
void RectRgn(RgnHandle rgn, const Rect* r);
void SetEmptyRgn(RgnHandle rgn);
void UnionRgn(RgnHandle srcRgnA, RgnHandle srcRgnB, RgnHandle dstRgn);
void DiffRgn(RgnHandle srcRgnA, RgnHandle srcRgnB, RgnHandle dstRgn);
void SectRgn(RgnHandle srcRgnA, RgnHandle srcRgnB, RgnHandle dstRgn);
void OffsetRgn(RgnHandle rgn, short dh, short dv);
Boolean EmptyRgn(RgnHandle rgn);
Boolean PtInRgn(Point pt, RgnHandle rgn);
// The smallest rectangle holding the region; all zero for an empty region.
Rect* GetRegionBounds(RgnHandle region, Rect* bounds);
