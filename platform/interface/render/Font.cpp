// Placeholder metrics until the FreeType renderer supplies real ones.
#include <Font.h>

#include <cstring>

namespace {

const BFont sPlain;
const BFont sBold = [] {
	BFont font;
	font.SetFace(B_BOLD_FACE);
	return font;
}();

} // namespace

const BFont* be_plain_font = &sPlain;
const BFont* be_bold_font = &sBold;
const BFont* be_fixed_font = &sPlain;

BFont::BFont() = default;

BFont::BFont(const BFont* font)
{
	if (font != nullptr)
		*this = *font;
}

float BFont::StringWidth(const char* text) const
{
	return text != nullptr ? StringWidth(text, static_cast<int32>(strlen(text))) : 0;
}

float BFont::StringWidth(const char* text, int32 length) const
{
	return text != nullptr && length > 0 ? static_cast<float>(length) * fSize * 0.55f : 0;
}

void BFont::GetHeight(font_height* height) const
{
	if (height == nullptr)
		return;
	height->ascent = fSize;
	height->descent = fSize / 4;
	height->leading = 0;
}
