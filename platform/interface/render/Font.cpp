// The system's fonts, measured by the font engine.
#include <Font.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "FontEngine.h"

namespace {

// The classic desktop's sizes: plain text at 10 pixels, which is what the
// controls' 20-pixel heights and the labels' widths were laid out for, and
// bold and fixed-width text at 12.
constexpr float kPlainSize = 10.0f;
constexpr float kBoldSize = 12.0f;
constexpr float kFixedSize = 12.0f;

BFont MakeFont(uint16 face, bool fixed)
{
	BFont font;
	font.SetSize(fixed ? kFixedSize : face == B_BOLD_FACE ? kBoldSize : kPlainSize);
	font.SetFamilyAndStyle(
	    fixed ? "DejaVu Sans Mono" : "Liberation Sans", face == B_BOLD_FACE ? "Bold" : "Regular");
	return font;
}

const BFont sPlain = MakeFont(B_REGULAR_FACE, false);
const BFont sBold = MakeFont(B_BOLD_FACE, false);
const BFont sFixed = MakeFont(B_REGULAR_FACE, true);

void CopyName(const std::string& source, char* target, size_t capacity)
{
	size_t length = std::min(source.size(), capacity - 1);
	memcpy(target, source.data(), length);
	target[length] = '\0';
}

} // namespace

const BFont* be_plain_font = &sPlain;
const BFont* be_bold_font = &sBold;
const BFont* be_fixed_font = &sFixed;

BFont::BFont() = default;

BFont::BFont(const BFont* font)
{
	if (font != nullptr)
		*this = *font;
}

status_t BFont::SetFamilyAndStyle(const char* family, const char* style)
{
	if (family == nullptr)
		return B_BAD_VALUE;
	fFixed = strstr(family, "Mono") != nullptr || strstr(family, "mono") != nullptr;
	if (style != nullptr)
		fFace = strstr(style, "Bold") != nullptr ? B_BOLD_FACE : B_REGULAR_FACE;
	return B_OK;
}

void BFont::GetFamilyAndStyle(font_family* family, font_style* style) const
{
	std::string familyName;
	std::string styleName;
	platform::FontEngine::Default().GetFamilyAndStyle(
	    platform::FaceKindOf(*this), &familyName, &styleName);
	if (family != nullptr)
		CopyName(familyName, *family, sizeof(font_family));
	if (style != nullptr)
		CopyName(styleName, *style, sizeof(font_style));
}

float BFont::StringWidth(const char* text) const
{
	return text != nullptr ? StringWidth(text, static_cast<int32>(strlen(text))) : 0;
}

float BFont::StringWidth(const char* text, int32 length) const
{
	return platform::FontEngine::Default().StringWidth(
	    platform::FaceKindOf(*this), fSize, text, length);
}

void BFont::GetHeight(font_height* height) const
{
	if (height == nullptr)
		return;
	platform::FontEngine& engine = platform::FontEngine::Default();
	if (engine.Status() != B_OK) {
		// Without a font nothing is drawn, but lines keep a height so that
		// views still lay themselves out.
		height->ascent = fSize;
		height->descent = fSize / 4;
		height->leading = 0;
		return;
	}
	platform::FaceMetrics metrics = engine.Metrics(platform::FaceKindOf(*this), fSize);
	height->ascent = metrics.ascent;
	height->descent = metrics.descent;
	height->leading = metrics.leading;
}

namespace platform {

status_t FontStatus()
{
	return FontEngine::Default().Status();
}

} // namespace platform
