// An item's drawing as a StatusNotifierItem's IconPixmap: one image per
// size, each ARGB32 in network byte order with straight alpha.
//
// What the view left at its background colour, or left see-through, becomes
// fully transparent, so that the panel shows through; every other pixel is
// opaque. Besides the view's own size, the images come in the sizes panels
// draw tray icons at (kPanelIconSides). A panel that finds no image of its
// size scales the nearest one, and blurs it; so each larger size is offered
// crisp: the view repeated by the largest whole factor that fits (each pixel
// a square of pixels), centred on a transparent square of that size. A
// 16-pixel view gives 16, 22 and 24 (the view with a margin of 3 and 4),
// 32 (doubled) and 48 (tripled). Sizes below the view's own are not offered:
// they could only be made by resampling.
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

// The square sizes of panels' tray icons, smallest first.
constexpr int32 kPanelIconSides[] = {16, 22, 24, 32, 48};
// Views larger than this are not offered at all (a bound on the bytes sent).
constexpr int32 kMaxViewSide = 512;

// The images for a view: its own size first, then each of kPanelIconSides
// larger than the view's longer side. Empty for an empty or oversized view.
std::vector<IconImage> MakeIconPixmaps(const ViewPixels& view);

} // namespace platform::sni
