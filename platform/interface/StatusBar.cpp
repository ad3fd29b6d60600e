/*
 * Shows progress as a line of text above a horizontal bar. The setters only store state and call
 * Invalidate(); Draw() later works out the layout from the font height and hands the painting to
 * the ControlLook. Value changes go through SetTo(), which keeps the current value between 0 and
 * the maximum, so Draw() can divide the two without checking the range again.
 */
#include <StatusBar.h>

#include <algorithm>
#include <cmath>

#include "ControlLook.h"

using platform::ControlLook;

BStatusBar::BStatusBar(BRect frame, const char* name, const char* label, const char* trailingLabel)
    : BView(frame, name, B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW), fLabel(label),
      fTrailingLabel(trailingLabel), fBarColor(make_color(50, 150, 255))
{
}

BStatusBar::~BStatusBar() = default;

void BStatusBar::AttachedToWindow()
{
	_AdoptParentColors();
	BView::AttachedToWindow();
}

void BStatusBar::Draw(BRect)
{
	BRect bounds = Bounds();
	font_height height;
	GetFontHeight(&height);
	float textHeight = std::ceil(height.ascent + height.descent);
	BRect textLine(0, 0, bounds.right, textHeight);
	ControlLook& look = ControlLook::Current();
	// Label and text on the left, trailing text and label on the right.
	BString left;
	left << fLabel;
	if (!fLabel.IsEmpty() && !fText.IsEmpty())
		left << " ";
	left << fText;
	BString right;
	right << fTrailingText;
	if (!fTrailingText.IsEmpty() && !fTrailingLabel.IsEmpty())
		right << " ";
	right << fTrailingLabel;
	look.DrawLabel(this, left.String(), textLine, B_ALIGN_LEFT, 0);
	look.DrawLabel(this, right.String(), textLine, B_ALIGN_RIGHT, 0);

	float barTop = textLine.bottom + 2;
	// BRect edges are inclusive, hence the - 1: a bar 10 high that starts at 17 ends at 26. A view
	// too short for it cuts the bar at its bottom edge.
	BRect bar(0, barTop, bounds.right, std::min(bounds.bottom, barTop + fBarHeight - 1));
	look.DrawStatusBar(this, bar, fMax > 0 ? fCurrent / fMax : 0, fBarColor);
}

void BStatusBar::SetText(const char* text)
{
	fText = text;
	Invalidate();
}

void BStatusBar::SetTrailingText(const char* text)
{
	fTrailingText = text;
	Invalidate();
}

// Passes the current value through SetTo() again to fit the new maximum: 80 becomes 50 when the
// maximum drops to 50, and raising the maximum later does not bring 80 back.
void BStatusBar::SetMaxValue(float max)
{
	if (std::isnan(max))
		return;
	fMax = max;
	SetTo(fCurrent);
}

void BStatusBar::Update(float delta, const char* text, const char* trailingText)
{
	if (std::isnan(delta))
		delta = 0;
	SetTo(fCurrent + delta, text, trailingText);
}

void BStatusBar::SetTo(float value, const char* text, const char* trailingText)
{
	if (std::isnan(value))
		value = fCurrent;
	// The bar never runs past its ends, however many updates come.
	fCurrent = std::min(std::max(value, 0.0f), std::max(fMax, 0.0f));
	// A null text keeps the one shown, while an empty string clears it.
	if (text != nullptr)
		fText = text;
	if (trailingText != nullptr)
		fTrailingText = trailingText;
	Invalidate();
}

void BStatusBar::Reset(const char* label, const char* trailingLabel)
{
	fLabel = label;
	fTrailingLabel = trailingLabel;
	fText = "";
	fTrailingText = "";
	fCurrent = 0;
	fMax = 100;
	Invalidate();
}

void BStatusBar::SetBarColor(rgb_color color)
{
	fBarColor = color;
	Invalidate();
}

void BStatusBar::SetBarHeight(float height)
{
	if (std::isnan(height) || height < 1)
		return;
	fBarHeight = std::round(height);
	Invalidate();
}
