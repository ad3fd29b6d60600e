/*
 * MakeIconPixmaps() checks the view's sides and pixel count once, then has Scaled() build each
 * image; Scaled() indexes without checks of its own and relies on that. IsBackground() picks the
 * pixels that end up see-through. No state is kept between calls.
 */
#include "IconPixmap.h"

namespace platform::sni {

namespace {

// The view's colour, or nothing drawn at all (a tray's views stand on a
// see-through backdrop).
bool IsBackground(uint32 pixel, rgb_color background)
{
	if ((pixel >> 24) == 0)
		return true;
	// The pixel's own alpha is not looked at again: a half-transparent pixel of another colour
	// comes out opaque.
	return ((pixel >> 16) & 0xff) == background.red && ((pixel >> 8) & 0xff) == background.green &&
	       (pixel & 0xff) == background.blue;
}

// The view `factor` times as large, centred on a transparent image of
// width x height (which holds it).
IconImage Scaled(const ViewPixels& view, int32 factor, int32 width, int32 height)
{
	IconImage image;
	image.width = width;
	image.height = height;
	// The zero fill makes the margin transparent, as the loop writes only the scaled view.
	image.bytes.assign(static_cast<size_t>(width) * height * 4, 0);
	// An odd remainder goes right and below: 15 pixels in 22 leave 7, so 3 before and 4 after.
	const int32 left = (width - view.width * factor) / 2;
	const int32 top = (height - view.height * factor) / 2;
	for (int32 y = 0; y < view.height * factor; y++) {
		const uint32* row = view.pixels.data() + static_cast<size_t>(y / factor) * view.width;
		uint8* out = image.bytes.data() + (static_cast<size_t>(top + y) * width + left) * 4;
		for (int32 x = 0; x < view.width * factor; x++) {
			uint32 pixel = row[x / factor];
			if (IsBackground(pixel, view.background)) {
				out[0] = out[1] = out[2] = out[3] = 0;
			} else {
				out[0] = 0xff;
				out[1] = static_cast<uint8>(pixel >> 16);
				out[2] = static_cast<uint8>(pixel >> 8);
				out[3] = static_cast<uint8>(pixel);
			}
			out += 4;
		}
	}
	return image;
}

} // namespace

bool ViewPixels::operator==(const ViewPixels& other) const
{
	// The background's alpha is left out, since IsBackground() never reads it.
	return width == other.width && height == other.height && pixels == other.pixels &&
	       background.red == other.background.red && background.green == other.background.green &&
	       background.blue == other.background.blue;
}

std::vector<IconImage> MakeIconPixmaps(const ViewPixels& view)
{
	std::vector<IconImage> images;
	if (view.width <= 0 || view.height <= 0 || view.width > kMaxViewSide ||
	    view.height > kMaxViewSide ||
	    view.pixels.size() != static_cast<size_t>(view.width) * view.height)
		return images;
	images.push_back(Scaled(view, 1, view.width, view.height));
	int32 longer = view.width > view.height ? view.width : view.height;
	for (int32 side : kPanelIconSides) {
		// Whole division gives at least 1 here: a 20-pixel view goes unscaled into 22, 24 and 32,
		// and doubled into 48.
		if (side > longer)
			images.push_back(Scaled(view, side / longer, side, side));
	}
	return images;
}

} // namespace platform::sni
