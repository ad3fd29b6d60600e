/*
 * Builds a fixed palette at compile time and finds the nearest entry for a colour. A colour cube
 * comes first, then a grey ramp, then the transparent entry.
 */
#include <platform/Palette.h>

#include <array>

namespace platform {

namespace {

constexpr uint8 kCubeLevels[6] = {0, 51, 102, 153, 204, 255};
constexpr int32 kCubeSize = 216;
constexpr int32 kGreySteps = 39;

constexpr std::array<rgb_color, kPaletteSize> MakePalette()
{
	std::array<rgb_color, kPaletteSize> palette{};
	for (int32 i = 0; i < kCubeSize; i++) {
		// The index is read as three base-6 digits: 51 is 1, 2, 3 and gives 51, 102, 153.
		palette[i] =
		    rgb_color{kCubeLevels[i / 36], kCubeLevels[(i / 6) % 6], kCubeLevels[i % 6], 255};
	}
	for (int32 i = 0; i < kGreySteps; i++) {
		// Black and white are already in the cube, so the ramp runs between them, from 6 to 248.
		uint8 level = static_cast<uint8>((i + 1) * 255 / (kGreySteps + 1));
		palette[kCubeSize + i] = rgb_color{level, level, level, 255};
	}
	palette[kTransparentIndex] = rgb_color{255, 255, 255, 0};
	return palette;
}

constexpr std::array<rgb_color, kPaletteSize> kPalette = MakePalette();

static_assert(kCubeSize + kGreySteps + 1 == kPaletteSize);

} // namespace

rgb_color PaletteColor(uint8 index)
{
	return kPalette[index];
}

const rgb_color* Palette()
{
	return kPalette.data();
}

uint8 NearestPaletteIndex(rgb_color color)
{
	if (color.alpha < 128)
		return kTransparentIndex;
	int32 best = 0;
	int32 bestDistance = INT32_MAX;
	// Stops before the transparent entry, whose white would otherwise compete with the cube's.
	for (int32 i = 0; i < kTransparentIndex; i++) {
		int32 dr = kPalette[i].red - color.red;
		int32 dg = kPalette[i].green - color.green;
		int32 db = kPalette[i].blue - color.blue;
		int32 distance = dr * dr + dg * dg + db * db;
		// On a tie the lower index wins.
		if (distance < bestDistance) {
			best = i;
			bestDistance = distance;
		}
	}
	return static_cast<uint8>(best);
}

} // namespace platform
