// The tray icon: a propeller cap, 16 pixels wide and 14 high.
//
// twirly_normal holds the picture as unpadded 3-byte pixels in red, green,
// blue order, rows from top to bottom. Pure white is the background.
#pragma once

#include <array>

#include <SupportDefs.h>

class BBitmap;

constexpr int32 kTwirlyWidth = 16;
constexpr int32 kTwirlyHeight = 14;
constexpr int32 kTwirlyBytes = kTwirlyWidth * kTwirlyHeight * 3;

extern const std::array<uint8, kTwirlyBytes> twirly_normal;

// Makes the background of a B_RGB32 bitmap transparent: every pixel whose
// blue, green and red bytes are all 255 gets alpha 0, every other pixel alpha
// 255. Only alpha bytes change, and only within the bitmap's own pixels; a
// bitmap without pixel memory is left alone.
void MakeWhiteTransparent(BBitmap* bitmap);
