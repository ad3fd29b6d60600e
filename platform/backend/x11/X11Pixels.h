// Pixels on their way to the X server: integer areas, the server's pixel
// format, and how a large image is cut into requests the server accepts.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include <SupportDefs.h>

namespace platform::x11 {

// A rectangle of pixels, right and bottom exclusive; empty when either
// side is zero or less.
struct Area {
	int32 left = 0;
	int32 top = 0;
	int32 right = 0;
	int32 bottom = 0;

	bool IsEmpty() const { return right <= left || bottom <= top; }
	int32 Width() const { return right - left; }
	int32 Height() const { return bottom - top; }
	Area operator|(const Area& other) const
	{
		if (IsEmpty())
			return other;
		if (other.IsEmpty())
			return *this;
		return {std::min(left, other.left), std::min(top, other.top), std::max(right, other.right),
		    std::max(bottom, other.bottom)};
	}
	Area operator&(const Area& other) const
	{
		Area result{std::max(left, other.left), std::max(top, other.top),
		    std::min(right, other.right), std::min(bottom, other.bottom)};
		return result.IsEmpty() ? Area() : result;
	}
	bool operator==(const Area& other) const = default;
};

struct PixelFormat {
	// A 32-bit visual with alpha: colours go premultiplied.
	bool premultiplied = false;
	// The server wants the most significant byte first.
	bool msbFirst = false;
};

// Converts `count` pixels of 0xAARRGGBB to the server's format.
void ConvertPixels(const uint32* source, uint32* destination, int32 count, PixelFormat format);

// One request's worth of an image: columns [left, left + width), rows
// [top, top + height) of the area.
struct Band {
	int32 left;
	int32 top;
	int32 width;
	int32 height;
};

// Cuts `area` into bands of whole rows (or parts of a row, for a row wider
// than one request) so that no put-image request, `headerBytes` plus four
// bytes a pixel, exceeds `maxRequestBytes`. Empty for an empty area or a
// limit too small to carry one pixel.
std::vector<Band> SplitIntoBands(const Area& area, size_t maxRequestBytes, size_t headerBytes);

} // namespace platform::x11
