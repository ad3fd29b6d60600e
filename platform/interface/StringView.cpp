/*
 * Draws one line of text in the view's own font and high colour, placed by the alignment. Before
 * drawing, it reports the text with its measured width and the view's bounds through NoteLabel().
 */
#include <StringView.h>

#include <cmath>

#include <platform/LabelFit.h>

#include "ControlLook.h"

BStringView::BStringView(
    BRect frame, const char* name, const char* text, uint32 resizingMode, uint32 flags)
    : BView(frame, name, resizingMode, flags | B_WILL_DRAW), fText(text)
{
}

BStringView::~BStringView() = default;

void BStringView::AttachedToWindow()
{
	_AdoptParentColors();
	BView::AttachedToWindow();
}

void BStringView::Draw(BRect)
{
	if (fText.IsEmpty())
		return;
	// The view's own high colour, not the look's text colour.
	float width = StringWidth(fText.String());
	BRect bounds = Bounds();
	platform::NoteLabel(this, fText.String(), width, bounds);
	float x = 0;
	if (fAlignment == B_ALIGN_RIGHT)
		x = bounds.right - width;
	else if (fAlignment == B_ALIGN_CENTER)
		x = std::floor((bounds.Width() - width) / 2);
	// B_OP_OVER leaves the background around the glyphs as it is; the old mode is put back for
	// other drawing in this view.
	drawing_mode mode = DrawingMode();
	SetDrawingMode(B_OP_OVER);
	DrawString(fText.String(), BPoint(x, platform::ControlLook::Baseline(this, bounds)));
	SetDrawingMode(mode);
}

void BStringView::SetText(const char* text)
{
	// Setting the same text again costs no redraw.
	if (fText == text)
		return;
	fText = text;
	Invalidate();
}

void BStringView::SetAlignment(alignment flag)
{
	fAlignment = flag;
	Invalidate();
}
