// The platform's 8-bit palette: the 256 colours that an 8-bit pixel (B_CMAP8,
// and the icons in a program file's resources) stands for.
//
//   0 ... 215   a colour cube of 6 x 6 x 6: index 36 r + 6 g + b, where r, g
//               and b run from 0 to 5 and stand for the levels 0, 51, 102,
//               153, 204 and 255 of red, green and blue. Index 0 is black,
//               215 white, 180 pure red, 30 pure green, 5 pure blue.
//   216 ... 254 a ramp of 39 greys between black and white: index 216 + i
//               has the level (i + 1) x 255 / 40, rounded down (6 ... 248).
//   255         transparent (kTransparentIndex): an icon pixel that shows
//               what lies beneath; as a colour it is white with alpha 0.
//
// Every other entry is opaque (alpha 255).
#pragma once

#include <GraphicsDefs.h>
#include <SupportDefs.h>

namespace platform {

constexpr int32 kPaletteSize = 256;
constexpr uint8 kTransparentIndex = 255;

// The colour of a palette index.
rgb_color PaletteColor(uint8 index);

// The whole palette, kPaletteSize entries in index order.
const rgb_color* Palette();

// The opaque entry nearest to a colour (by squared distance in red, green
// and blue; the lowest index among equals). A colour with alpha below 128
// maps to kTransparentIndex.
uint8 NearestPaletteIndex(rgb_color color);

} // namespace platform
