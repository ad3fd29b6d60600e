// An area of a view. This one holds a single rectangle, which is all that
// clipping a view's drawing to a part of it needs; an empty region holds
// nothing.
#pragma once

#include <Rect.h>

class BRegion {
public:
	BRegion() = default;
	explicit BRegion(BRect rect) : fFrame(rect) {}

	void Set(BRect rect) { fFrame = rect; }
	void MakeEmpty() { fFrame = BRect(); }
	BRect Frame() const { return fFrame; }
	int32 CountRects() const { return fFrame.IsValid() ? 1 : 0; }
	bool Contains(BPoint point) const { return fFrame.Contains(point); }
	void IntersectWith(const BRegion* other)
	{
		if (other != nullptr)
			fFrame = fFrame & other->fFrame;
	}

private:
	BRect fFrame;
};
