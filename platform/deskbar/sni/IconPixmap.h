// An item's drawing as a StatusNotifierItem's IconPixmap: one image per
// size, each ARGB32 in network byte order with straight alpha.
//
// What the view left at its background colour, or left see-through, becomes
// fully transparent, so that the panel shows through; every other pixel is
// opaque. Larger sizes
// are integer multiples of the view's own, scaled by nearest neighbour so
// that a small pixel icon stays sharp.
#pragma once

#include <SupportDefs.h>

#include <vector>

#include <GraphicsDefs.h>

namespace platform::sni {

// A view's pixels as drawn: rows of 0xAARRGGBB, native order.
struct ViewPixels {
	int32 width = 0;
	int32 height = 0;
	std::vector<uint32> pixels;
	rgb_color background = {0, 0, 0, 255};

	bool operator==(const ViewPixels& other) const;
};

struct IconImage {
	int32 width = 0;
	int32 height = 0;
	std::vector<uint8> bytes; // width * height * 4: A, R, G, B
};

// The largest image is at least this many pixels on its longer side.
constexpr int32 kLargestIconSide = 48;
// A bound on the images offered (a tiny view would need many multiples).
constexpr int32 kMaxIconImages = 16;
// Views larger than this are not offered at all (a bound on the bytes sent).
constexpr int32 kMaxViewSide = 512;

// The images for a view: its own size and each integer multiple up to the
// first that reaches kLargestIconSide, at most kMaxIconImages. Empty for an empty or oversized
// view.
std::vector<IconImage> MakeIconPixmaps(const ViewPixels& view);

} // namespace platform::sni
