/*
 * Converts pixels to the server's format and cuts areas into request-sized bands; the two
 * functions share no state.
 */
#include "X11Pixels.h"

namespace platform::x11 {

void ConvertPixels(const uint32* source, uint32* destination, int32 count, PixelFormat format)
{
	for (int32 i = 0; i < count; i++) {
		uint32 pixel = source[i];
		if (format.premultiplied) {
			uint32 alpha = pixel >> 24;
			if (alpha == 0) {
				pixel = 0;
			} else if (alpha != 255) {
				// Rounded: c * a / 255.
				auto scale = [alpha](uint32 c) {
					// Divides by 255 without a division: c = 200 with alpha 128 gives t = 25728,
					// then (25728 + 100) >> 8 = 100.
					uint32 t = c * alpha + 128;
					return (t + (t >> 8)) >> 8;
				};
				pixel = (alpha << 24) | (scale((pixel >> 16) & 0xff) << 16) |
				        (scale((pixel >> 8) & 0xff) << 8) | scale(pixel & 0xff);
			}
		} else {
			// A 24-bit visual ignores the top byte; keep it opaque for
			// whoever reads the window back.
			pixel |= 0xff000000u;
		}
		// Swapped last, since the shifts above rely on 0xAARRGGBB.
		if (format.msbFirst)
			pixel = __builtin_bswap32(pixel);
		destination[i] = pixel;
	}
}

std::vector<Band> SplitIntoBands(const Area& area, size_t maxRequestBytes, size_t headerBytes)
{
	std::vector<Band> bands;
	// Keeps the subtraction below from wrapping and guarantees at least one pixel per request, so
	// the loops advance.
	if (area.IsEmpty() || maxRequestBytes < headerBytes + 4)
		return bands;
	size_t pixelsPerRequest = (maxRequestBytes - headerBytes) / 4;
	int32 width = area.Width();
	// With 1000 pixels per request, an area 100 wide and 25 high gives bands of 10, 10 and 5 rows.
	if (static_cast<size_t>(width) <= pixelsPerRequest) {
		int32 rows = static_cast<int32>(
		    std::min<size_t>(pixelsPerRequest / static_cast<size_t>(width), area.Height()));
		for (int32 top = area.top; top < area.bottom; top += rows)
			bands.push_back({area.left, top, width, std::min(rows, area.bottom - top)});
		return bands;
	}
	// A row wider than a request goes in pieces.
	int32 piece = static_cast<int32>(pixelsPerRequest);
	for (int32 top = area.top; top < area.bottom; top++) {
		for (int32 left = area.left; left < area.right; left += piece)
			bands.push_back({left, top, std::min(piece, area.right - left), 1});
	}
	return bands;
}

} // namespace platform::x11
