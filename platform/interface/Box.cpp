/*
 * Draws a frame around child views, with a label set into its top edge. The label is either a
 * string or a view, never both: each SetLabel first calls _ClearLabel, which drops the two kinds.
 * Draw works out the gap the label needs and leaves the painting to the current ControlLook.
 */
#include <Box.h>

#include <cmath>

#include "ControlLook.h"

using platform::ControlLook;

BBox::BBox(BRect frame, const char* name, uint32 resizingMode, uint32 flags, border_style border)
    : BView(frame, name, resizingMode, flags | B_WILL_DRAW), fBorder(border)
{
	// A box's label is written in the bold system font.
	SetFont(be_bold_font);
}

BBox::~BBox() = default;

void BBox::AttachedToWindow()
{
	_AdoptParentColors();
	BView::AttachedToWindow();
}

// The top line runs through the middle of the label: a label view whose frame goes from 0 to 14
// puts it at 7.
float BBox::_TopBorder() const
{
	if (fLabelView != nullptr)
		return std::floor(fLabelView->Frame().top + fLabelView->Frame().Height() / 2);
	if (!fLabel.IsEmpty()) {
		font_height height;
		GetFontHeight(&height);
		return std::floor((height.ascent + height.descent) / 2);
	}
	return 0;
}

void BBox::Draw(BRect)
{
	BRect gap;
	if (fLabelView != nullptr) {
		gap = fLabelView->Frame();
	} else if (!fLabel.IsEmpty()) {
		font_height height;
		GetFontHeight(&height);
		// The gap is wider than the text, so that the border line doesn't touch the letters.
		gap = BRect(kLabelInset - 2, 0, kLabelInset + StringWidth(fLabel.String()) + 1,
		    std::ceil(height.ascent + height.descent));
	}
	ControlLook& look = ControlLook::Current();
	look.DrawBox(this, Bounds(), fBorder, _TopBorder(), gap);
	if (fLabelView == nullptr && !fLabel.IsEmpty()) {
		BRect labelFrame(kLabelInset, gap.top, gap.right, gap.bottom);
		look.DrawLabel(this, fLabel.String(), labelFrame, B_ALIGN_LEFT, 0);
	}
}

void BBox::SetBorder(border_style border)
{
	fBorder = border;
	Invalidate();
}

void BBox::_ClearLabel()
{
	fLabel = "";
	if (fLabelView != nullptr) {
		// The box owns its label view and deletes it. The field is cleared first, so nothing that
		// runs during the removal finds the old view through it.
		BView* old = fLabelView;
		fLabelView = nullptr;
		RemoveChild(old);
		delete old;
	}
}

void BBox::SetLabel(const char* label)
{
	_ClearLabel();
	fLabel = label;
	Invalidate();
}

status_t BBox::SetLabel(BView* view)
{
	// A view that already has a parent is refused before the old label is cleared, so a failed
	// call changes nothing.
	if (view != nullptr && view->Parent() != nullptr)
		return B_BAD_VALUE;
	_ClearLabel();
	if (view != nullptr) {
		fLabelView = view;
		view->MoveTo(kLabelInset, 0);
		AddChild(view, ChildAt(0));
	}
	Invalidate();
	return B_OK;
}
