// A first software canvas: solid fills, lines and bitmaps. Text and PNG
// output come with the font renderer.
#include "Canvas.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

class BBitmap;

namespace platform {

namespace {

uint32 Pack(rgb_color c)
{
	return static_cast<uint32>(c.alpha) << 24 | static_cast<uint32>(c.red) << 16
		| static_cast<uint32>(c.green) << 8 | c.blue;
}

class SoftwareCanvas : public Canvas, public Painter {
public:
	SoftwareCanvas(int32 width, int32 height) { Resize(width, height); }

	int32 Width() const override { return fWidth; }
	int32 Height() const override { return fHeight; }
	void Resize(int32 width, int32 height) override
	{
		fWidth = std::max<int32>(width, 0);
		fHeight = std::max<int32>(height, 0);
		fPixels.assign(static_cast<size_t>(fWidth) * static_cast<size_t>(fHeight), 0xff000000u);
		fClip = BRect(0, 0, fWidth - 1, fHeight - 1);
	}
	const uint32* Pixels() const override { return fPixels.data(); }
	rgb_color PixelAt(int32 x, int32 y) const override
	{
		if (x < 0 || y < 0 || x >= fWidth || y >= fHeight)
			return rgb_color{0, 0, 0, 0};
		uint32 p = fPixels[static_cast<size_t>(y) * static_cast<size_t>(fWidth) + static_cast<size_t>(x)];
		return rgb_color{static_cast<uint8>(p >> 16), static_cast<uint8>(p >> 8), static_cast<uint8>(p),
			static_cast<uint8>(p >> 24)};
	}
	Painter& GetPainter() override { return *this; }
	status_t WritePng(const char*) const override { return B_NOT_SUPPORTED; }

	void SetClip(BRect clip) override { fClip = clip & BRect(0, 0, fWidth - 1, fHeight - 1); }
	BRect Clip() const override { return fClip; }

	void FillRect(BRect rect, rgb_color color, drawing_mode mode) override
	{
		BRect area = rect & fClip;
		if (!area.IsValid())
			return;
		int32 left = static_cast<int32>(std::ceil(area.left));
		int32 top = static_cast<int32>(std::ceil(area.top));
		int32 right = static_cast<int32>(std::floor(area.right));
		int32 bottom = static_cast<int32>(std::floor(area.bottom));
		for (int32 y = top; y <= bottom; y++) {
			for (int32 x = left; x <= right; x++)
				_Plot(x, y, color, mode);
		}
	}

	void StrokeLine(BPoint from, BPoint to, rgb_color color, drawing_mode mode) override
	{
		int32 x0 = static_cast<int32>(std::lround(from.x));
		int32 y0 = static_cast<int32>(std::lround(from.y));
		int32 x1 = static_cast<int32>(std::lround(to.x));
		int32 y1 = static_cast<int32>(std::lround(to.y));
		int32 dx = std::abs(x1 - x0);
		int32 dy = -std::abs(y1 - y0);
		int32 sx = x0 < x1 ? 1 : -1;
		int32 sy = y0 < y1 ? 1 : -1;
		int32 error = dx + dy;
		for (;;) {
			if (fClip.Contains(BPoint(x0, y0)))
				_Plot(x0, y0, color, mode);
			if (x0 == x1 && y0 == y1)
				break;
			int32 twice = 2 * error;
			if (twice >= dy) {
				error += dy;
				x0 += sx;
			}
			if (twice <= dx) {
				error += dx;
				y0 += sy;
			}
		}
	}

	float DrawString(const char*, int32, BPoint, const BFont&, rgb_color, drawing_mode) override
	{
		return 0;
	}

	void DrawBitmap(const BBitmap*, BRect, BRect, drawing_mode) override {}

private:
	void _Plot(int32 x, int32 y, rgb_color color, drawing_mode mode)
	{
		uint32& pixel = fPixels[static_cast<size_t>(y) * static_cast<size_t>(fWidth) + static_cast<size_t>(x)];
		if (mode != B_OP_ALPHA || color.alpha == 255) {
			pixel = Pack(rgb_color{color.red, color.green, color.blue, 255});
			return;
		}
		uint32 a = color.alpha;
		auto blend = [a](uint32 under, uint32 over) { return (over * a + under * (255 - a) + 127) / 255; };
		uint32 r = blend((pixel >> 16) & 0xff, color.red);
		uint32 g = blend((pixel >> 8) & 0xff, color.green);
		uint32 b = blend(pixel & 0xff, color.blue);
		pixel = 0xff000000u | r << 16 | g << 8 | b;
	}

	int32 fWidth = 0;
	int32 fHeight = 0;
	std::vector<uint32> fPixels;
	BRect fClip;
};

} // namespace

std::unique_ptr<Canvas> Canvas::Create(int32 width, int32 height)
{
	return std::make_unique<SoftwareCanvas>(width, height);
}

} // namespace platform
