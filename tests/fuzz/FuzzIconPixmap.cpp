// Any bytes as a tray view's drawing, made into the images its
// StatusNotifierItem offers (MakeIconPixmaps): a size, a background colour
// and the pixels, which may not match the size.
//
// A drawing of no size, too large, or whose pixels do not fill it gives no
// image. Any other gives the view at its own size, then a square image for
// each panel size larger than the view's longer side, smallest first: the
// view repeated by the largest whole factor that fits, centred (margins
// that differ by at most one pixel) on transparency. Every pixel is fully
// transparent (all zero) or opaque: transparent where the view has its
// background colour or is see-through, else the view's colour.
#include <stdint.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <vector>

#include "FuzzCheck.h"
#include "IconPixmap.h"

using namespace platform::sni;

namespace {

// Whether the image shows the view `factor` times as large with its top
// left corner at (left, top), and nothing around it.
bool Shows(const ViewPixels& view, const IconImage& image, int32 factor, int32 left, int32 top)
{
	for (int32 y = 0; y < image.height; y++) {
		for (int32 x = 0; x < image.width; x++) {
			const uint8* at = image.bytes.data() + (static_cast<size_t>(y) * image.width + x) * 4;
			bool clear = at[0] == 0 && at[1] == 0 && at[2] == 0 && at[3] == 0;
			int32 column = x - left;
			int32 row = y - top;
			if (column < 0 || row < 0 || column >= view.width * factor ||
			    row >= view.height * factor) {
				if (!clear)
					return false;
				continue;
			}
			uint32 pixel =
			    view.pixels[static_cast<size_t>(row / factor) * view.width + column / factor];
			uint8 red = static_cast<uint8>(pixel >> 16);
			uint8 green = static_cast<uint8>(pixel >> 8);
			uint8 blue = static_cast<uint8>(pixel);
			bool background = (pixel >> 24) == 0 ||
			                  (red == view.background.red && green == view.background.green &&
			                      blue == view.background.blue);
			if (background ? !clear
			               : at[0] != 0xff || at[1] != red || at[2] != green || at[3] != blue)
				return false;
		}
	}
	return true;
}

// A panel's size: the view as large as it fits, centred.
void CheckPanelImage(const ViewPixels& view, const IconImage& image, int32 side)
{
	FUZZ_CHECK(image.width == side && image.height == side);
	FUZZ_CHECK(image.bytes.size() == static_cast<size_t>(side) * side * 4);
	int32 longer = view.width > view.height ? view.width : view.height;
	int32 factor = side / longer;
	int32 spareX = side - view.width * factor;
	int32 spareY = side - view.height * factor;
	bool shown = false;
	for (int32 left : {spareX / 2, (spareX + 1) / 2}) {
		for (int32 top : {spareY / 2, (spareY + 1) / 2})
			shown = shown || Shows(view, image, factor, left, top);
	}
	FUZZ_CHECK(shown);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	FuzzedDataProvider provider(data, size);
	ViewPixels view;
	// Mostly the small sizes of a tray's views, sometimes up to past the
	// largest.
	int32 most = provider.ConsumeIntegralInRange(0, 63) == 0 ? kMaxViewSide + 1 : 64;
	view.width = provider.ConsumeIntegralInRange<int32>(-1, most);
	view.height = provider.ConsumeIntegralInRange<int32>(-1, most);
	view.background.red = provider.ConsumeIntegral<uint8>();
	view.background.green = provider.ConsumeIntegral<uint8>();
	view.background.blue = provider.ConsumeIntegral<uint8>();
	// Mostly as many pixels as the size has, from the input and then its
	// end (0, see-through); sometimes as many as the input has.
	bool fitted = view.width > 0 && view.height > 0 && provider.ConsumeIntegralInRange(0, 7) != 0;
	size_t count =
	    fitted ? static_cast<size_t>(view.width) * view.height : provider.remaining_bytes() / 4;
	view.pixels.reserve(count);
	for (size_t i = 0; i < count; i++)
		view.pixels.push_back(provider.ConsumeIntegral<uint32>());

	std::vector<IconImage> images = MakeIconPixmaps(view);
	bool drawable = view.width > 0 && view.height > 0 && view.width <= kMaxViewSide &&
	                view.height <= kMaxViewSide &&
	                view.pixels.size() == static_cast<size_t>(view.width) * view.height;
	FUZZ_CHECK(images.empty() == !drawable);
	if (!drawable)
		return 0;
	const IconImage& own = images.front();
	FUZZ_CHECK(own.width == view.width && own.height == view.height);
	FUZZ_CHECK(own.bytes.size() == static_cast<size_t>(view.width) * view.height * 4);
	FUZZ_CHECK(Shows(view, own, 1, 0, 0));
	int32 longer = view.width > view.height ? view.width : view.height;
	size_t next = 1;
	for (int32 side : kPanelIconSides) {
		if (side <= longer)
			continue;
		FUZZ_CHECK(next < images.size());
		CheckPanelImage(view, images[next++], side);
	}
	FUZZ_CHECK(next == images.size());
	return 0;
}
