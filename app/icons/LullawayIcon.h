// Lullaway's application icon, the propeller cap, drawn from shapes: a dark
// blue propeller on a black stem, a dome of rainbow rings (orange, yellow,
// blue, green) in a dark outline with a white shine, a gold band and a gold
// visor to the lower right. The 16-pixel art in lullaway-16.icon is the
// same picture set by hand, pixel by pixel; these shapes give it at every
// other size a desktop asks for, and as a scalable drawing.
//
// The shapes are laid out on a grid of 16 units. Below 64 pixels every
// edge is moved to the nearest whole pixel (mirrored about the middle, so
// that the cap stays symmetric), which keeps the rings and the band crisp
// at 22 and 24 pixels; from 64 pixels up the geometry is exact, the same
// as the scalable drawing's.
#pragma once

#include <array>
#include <string>
#include <vector>

#include <SupportDefs.h>

// The sizes the icon is made at for a desktop's theme.
constexpr std::array<int32, 8> kLullawayIconSizes = {16, 22, 24, 32, 48, 64, 128, 256};
constexpr int32 kLullawayIconMaxSide = 1024;

// The icon `side` pixels square (1 ... kLullawayIconMaxSide), as rows of
// straight-alpha 0xAARRGGBB pixels from the top; empty for other sides.
std::vector<uint32> LullawayIconPixels(int32 side);

// The icon as an SVG document, 256 pixels at its natural size, with the
// geometry the pixels use from 64 pixels up.
std::string LullawayIconSvg();
