// Fonts: a family and style at a size, with real metrics.
//
// be_plain_font and be_bold_font are the system's fonts for ordinary and
// emphasised text, be_fixed_font the one whose characters are all as wide.
// They are Liberation Sans (Regular and Bold; DejaVu Sans where it is
// missing) and DejaVu Sans Mono, found through fontconfig, at the classic sizes: plain 10 pixels,
// bold and fixed 12. A new BFont is the plain font. Widths and heights are in pixels at the font's
// size and come from the font itself: widths follow its advances and its
// kerning. Text is UTF-8.
#pragma once

#include <String.h>
#include <SupportDefs.h>

struct font_height {
	float ascent;
	float descent;
	float leading;
};

enum {
	B_FONT_FAMILY_AND_STYLE = 0x00000001,
	B_FONT_SIZE = 0x00000002,
	B_FONT_SHEAR = 0x00000004,
	B_FONT_ROTATION = 0x00000008,
	B_FONT_SPACING = 0x00000010,
	B_FONT_ENCODING = 0x00000020,
	B_FONT_FACE = 0x00000040,
	B_FONT_FLAGS = 0x00000080,
	B_FONT_ALL = 0x000000FF,
};

enum {
	B_REGULAR_FACE = 0x0040,
	B_BOLD_FACE = 0x0020,
};

constexpr int32 B_FONT_FAMILY_LENGTH = 63;
constexpr int32 B_FONT_STYLE_LENGTH = 63;
typedef char font_family[B_FONT_FAMILY_LENGTH + 1];
typedef char font_style[B_FONT_STYLE_LENGTH + 1];

class BFont {
public:
	BFont();
	BFont(const BFont* font);
	BFont(const BFont& font) = default;
	BFont& operator=(const BFont& font) = default;

	void SetSize(float size) { fSize = size > 0 ? size : fSize; }
	float Size() const { return fSize; }
	void SetFace(uint16 face) { fFace = face; }
	uint16 Face() const { return fFace; }
	bool IsBold() const { return (fFace & B_BOLD_FACE) != 0; }
	// True for the fixed-width family (be_fixed_font's).
	bool IsFixed() const { return fFixed; }

	// Picks the fixed-width family when `family` names a monospaced one
	// ("... Mono", "monospace"), the proportional one otherwise; a style
	// that contains "Bold" makes the face bold. B_OK, or B_BAD_VALUE for a
	// null family.
	status_t SetFamilyAndStyle(const char* family, const char* style);
	// The family and style of the face actually drawn ("" when no font
	// could be loaded).
	void GetFamilyAndStyle(font_family* family, font_style* style) const;

	float StringWidth(const char* text) const;
	float StringWidth(const char* text, int32 length) const;
	void GetHeight(font_height* height) const;

	bool operator==(const BFont& other) const
	{
		return fSize == other.fSize && fFace == other.fFace && fFixed == other.fFixed;
	}
	bool operator!=(const BFont& other) const { return !(*this == other); }

private:
	float fSize = 10.0f;
	uint16 fFace = B_REGULAR_FACE;
	bool fFixed = false;
};

extern const BFont* be_plain_font;
extern const BFont* be_bold_font;
extern const BFont* be_fixed_font;

namespace platform {

// B_OK when the system's fonts could be loaded; B_ENTRY_NOT_FOUND when no
// font was found (one line saying so has then gone to stderr). Loads the
// fonts on the first call; drawing and measuring load them as well.
status_t FontStatus();

} // namespace platform
