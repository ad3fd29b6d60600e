// A rectangle with float edges. Both edges are part of it: a rectangle from
// 20 to 200 has Width() 180 and covers 181 pixels. A rectangle whose right is
// left of its left (the default (0, 0, -1, -1)) is not valid.
#pragma once

#include <cstdint>

#include <Point.h>

// Holds four public edges and does plain arithmetic on them. Nothing sorts or checks the edges
// when they are set, and apart from Intersects() the operations do not consult IsValid(), so an
// invalid rectangle passes through them like any other. Methods returning a reference change the
// rectangle in place and can be chained; the Copy variants and the operators & and | leave it
// alone and return a new one.
class BRect {
public:
	float left;
	float top;
	float right;
	float bottom;

	constexpr BRect() : left(0), top(0), right(-1), bottom(-1) {}
	constexpr BRect(float l, float t, float r, float b) : left(l), top(t), right(r), bottom(b) {}
	constexpr BRect(BPoint leftTop, BPoint rightBottom)
	    : left(leftTop.x), top(leftTop.y), right(rightBottom.x), bottom(rightBottom.y)
	{
	}

	void Set(float l, float t, float r, float b)
	{
		left = l;
		top = t;
		right = r;
		bottom = b;
	}

	constexpr float Width() const { return right - left; }
	constexpr float Height() const { return bottom - top; }
	// The cast drops the fraction: edges 0 and 10.7 give 10. Like Width(), this is the distance
	// between the edges, so add 1 for a pixel count.
	constexpr int32_t IntegerWidth() const { return static_cast<int32_t>(right - left); }
	constexpr int32_t IntegerHeight() const { return static_cast<int32_t>(bottom - top); }
	constexpr bool IsValid() const { return left <= right && top <= bottom; }

	constexpr BPoint LeftTop() const { return BPoint(left, top); }
	constexpr BPoint RightBottom() const { return BPoint(right, bottom); }
	constexpr BPoint LeftBottom() const { return BPoint(left, bottom); }
	constexpr BPoint RightTop() const { return BPoint(right, top); }

	constexpr bool Contains(BPoint p) const
	{
		return p.x >= left && p.x <= right && p.y >= top && p.y <= bottom;
	}
	constexpr bool Contains(const BRect& r) const
	{
		// Compares edges only, so the default (0, 0, -1, -1) counts as contained in (0, 0, 10,
		// 10).
		return r.left >= left && r.right <= right && r.top >= top && r.bottom <= bottom;
	}
	constexpr bool Intersects(const BRect& r) const
	{
		// Shared edges count as meeting: 0 to 10 and 10 to 20 intersect. Without the validity
		// tests the default rectangle would appear to meet (-5, -5, 5, 5).
		return IsValid() && r.IsValid() &&
		       !(r.left > right || r.right < left || r.top > bottom || r.bottom < top);
	}

	BRect& OffsetBy(float dx, float dy)
	{
		left += dx;
		right += dx;
		top += dy;
		bottom += dy;
		return *this;
	}
	BRect& OffsetBy(BPoint delta) { return OffsetBy(delta.x, delta.y); }
	BRect& OffsetTo(float x, float y) { return OffsetBy(x - left, y - top); }
	BRect& OffsetTo(BPoint p) { return OffsetTo(p.x, p.y); }
	constexpr BRect OffsetByCopy(float dx, float dy) const
	{
		return BRect(left + dx, top + dy, right + dx, bottom + dy);
	}
	constexpr BRect OffsetToCopy(float x, float y) const
	{
		return BRect(x, y, x + right - left, y + bottom - top);
	}
	BRect& InsetBy(float dx, float dy)
	{
		// Each side moves, so the width shrinks by twice dx; negative values grow the rectangle.
		// Insetting 0 to 10 by 6 gives 6 to 4, which is invalid.
		left += dx;
		right -= dx;
		top += dy;
		bottom -= dy;
		return *this;
	}
	constexpr BRect InsetByCopy(float dx, float dy) const
	{
		return BRect(left + dx, top + dy, right - dx, bottom - dy);
	}

	// Intersection; invalid when the two do not meet.
	constexpr BRect operator&(const BRect& r) const
	{
		// Takes the inner edge on each side. For 0 to 10 and 20 to 30 that gives left 20 and right
		// 10, hence the invalid result.
		return BRect(left > r.left ? left : r.left, top > r.top ? top : r.top,
		    right < r.right ? right : r.right, bottom < r.bottom ? bottom : r.bottom);
	}
	// Smallest rectangle holding both.
	constexpr BRect operator|(const BRect& r) const
	{
		// Start a running union from a real rectangle: joining (20, 20, 30, 30) with the default
		// one gives (0, 0, 30, 30).
		return BRect(left < r.left ? left : r.left, top < r.top ? top : r.top,
		    right > r.right ? right : r.right, bottom > r.bottom ? bottom : r.bottom);
	}

	constexpr bool operator==(const BRect& r) const
	{
		return left == r.left && top == r.top && right == r.right && bottom == r.bottom;
	}
	constexpr bool operator!=(const BRect& r) const { return !(*this == r); }
};
