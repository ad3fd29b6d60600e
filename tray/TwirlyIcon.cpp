/*
 * Turns a letter drawing into the tray icon's pixel bytes while compiling, and separately makes a
 * bitmap's white pixels transparent. Each letter is looked up as a colour and written out as three
 * bytes, and a compile-time count of white pixels guards the result. The two halves share one
 * convention: pure white means background.
 */
#include "TwirlyIcon.h"

#include <Bitmap.h>

namespace {

// The picture, one letter a pixel:
//   . white background    K dark-grey outline   B dark-blue propeller
//   S black stem          O orange              Y yellow
//   L blue                G green               H highlight (near white)
//   D gold band
constexpr const char* kArt[kTwirlyHeight] = {
    ".BBBBBBSSBBBBBB.",
    ".......SS.......",
    ".....KKKKKK.....",
    "...KKOOOOOOKK...",
    "..KOOYYYYYYOOK..",
    ".KOYYLLLLLLYYOK.",
    ".KYLLGGGGGGLLYK.",
    "KOYLGGGHGGGGLYOK",
    "KOYLGGGGGGGGLYOK",
    "KDDDDDDDDDDDDDDK",
    "KDDDDDDDDDDDDDDK",
    ".KKKKKKKKKKKKKK.",
    ".......DDDDDDDK.",
    ".........KKKKKK.",
};

struct Rgb {
	uint8 red, green, blue;
};

constexpr Rgb Colour(char letter)
{
	switch (letter) {
		case 'K':
			return {64, 64, 64};
		case 'B':
			return {0, 0, 128};
		case 'S':
			return {0, 0, 0};
		case 'O':
			return {255, 128, 0};
		case 'Y':
			return {255, 255, 0};
		case 'L':
			return {0, 96, 255};
		case 'G':
			return {0, 160, 0};
		case 'H':
			// Red stops at 254 so the highlight fails the all-255 test and stays opaque.
			return {254, 255, 255};
		case 'D':
			return {212, 175, 55};
		// The dot and unknown letters alike become background, so a mistyped letter in the cap
		// raises the white count.
		default:
			return {255, 255, 255};
	}
}

constexpr std::array<uint8, kTwirlyBytes> Paint()
{
	std::array<uint8, kTwirlyBytes> bytes{};
	size_t at = 0;
	for (const char* row : kArt) {
		for (int32 x = 0; x < kTwirlyWidth; x++) {
			// A row one letter short yields its terminating null here, which also paints white.
			Rgb colour = Colour(row[x]);
			bytes[at++] = colour.red;
			bytes[at++] = colour.green;
			bytes[at++] = colour.blue;
		}
	}
	return bytes;
}

constexpr int32 CountWhite(const std::array<uint8, kTwirlyBytes>& bytes)
{
	int32 count = 0;
	for (size_t i = 0; i < bytes.size(); i += 3) {
		if (bytes[i] == 255 && bytes[i + 1] == 255 && bytes[i + 2] == 255)
			count++;
	}
	return count;
}

} // namespace

constexpr std::array<uint8, kTwirlyBytes> kPainted = Paint();
// Redrawing the picture means updating this number; swapping one non-white colour for another goes
// unnoticed.
static_assert(CountWhite(kPainted) == 60, "the cap leaves 60 pixels of background");

const std::array<uint8, kTwirlyBytes> twirly_normal = kPainted;

void MakeWhiteTransparent(BBitmap* bitmap)
{
	if (bitmap == nullptr || bitmap->Bits() == nullptr || bitmap->ColorSpace() != B_RGB32)
		return;
	uint8* bits = static_cast<uint8*>(bitmap->Bits());
	const int32 length = bitmap->BitsLength();
	const int32 rowBytes = bitmap->BytesPerRow();
	const int32 width = bitmap->Bounds().IntegerWidth() + 1;
	// Stepping by the row stride skips padding: 16 pixels need 64 bytes, and any further bytes in
	// the row stay untouched.
	for (int32 row = 0; (row + 1) * rowBytes <= length; row++) {
		uint8* pixel = bits + row * rowBytes;
		for (int32 x = 0; x < width && (x + 1) * 4 <= rowBytes; x++, pixel += 4) {
			bool white = pixel[0] == 255 && pixel[1] == 255 && pixel[2] == 255;
			pixel[3] = white ? 0 : 255;
		}
	}
}
