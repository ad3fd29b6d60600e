// The plain classic look: panel grey, one-pixel bevels, black text.
#include "ControlLook.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include <Bitmap.h>
#include <Region.h>
#include <View.h>
#include <Window.h>
#include <platform/LabelFit.h>

#include <interface/DisplayScale.h>
#include <interface/WindowPrivate.h>

#include "AlertIcons.h"

namespace platform {

namespace {

// Guards the pointer, not the look behind it: Set() destroys the look it replaces, so a reference
// from Current() holds good until the next Set() and no longer.
std::mutex sLookLock;
std::unique_ptr<ControlLook> sLook;

// Restores a view's colours and pen when a drawing step ends.
class StateSaver {
public:
	explicit StateSaver(BView* view)
	    : fView(view), fHigh(view->HighColor()), fLow(view->LowColor()), fPen(view->PenLocation()),
	      fMode(view->DrawingMode())
	{
	}
	// Runs on early returns too. The clipping region is not among the things put back, so a step
	// that narrows it has to lift it itself, as DrawTextControl() does.
	~StateSaver()
	{
		fView->SetHighColor(fHigh);
		fView->SetLowColor(fLow);
		fView->MovePenTo(fPen);
		fView->SetDrawingMode(fMode);
	}

private:
	BView* fView;
	rgb_color fHigh;
	rgb_color fLow;
	BPoint fPen;
	drawing_mode fMode;
};

rgb_color TextColor(uint32 state)
{
	rgb_color text = ui_color(B_CONTROL_TEXT_COLOR);
	if ((state & ControlLook::kDisabled) != 0)
		return tint_color(ui_color(B_PANEL_BACKGROUND_COLOR), B_DISABLED_LABEL_TINT);
	return text;
}

// A rectangle with a light top-left and a dark bottom-right edge (or the
// other way round when sunken).
void Bevel(BView* view, BRect r, rgb_color light, rgb_color dark)
{
	// The dark lines come second and so own the two corners both colours touch, top right and
	// bottom left.
	view->SetHighColor(light);
	view->StrokeLine(r.LeftBottom(), r.LeftTop());
	view->StrokeLine(r.LeftTop(), r.RightTop());
	view->SetHighColor(dark);
	view->StrokeLine(r.RightTop(), r.RightBottom());
	view->StrokeLine(r.RightBottom(), r.LeftBottom());
}

// A one-pixel outline whose four corner pixels are left out, which gives
// buttons their slightly rounded edge.
void RoundedOutline(BView* view, BRect r)
{
	// Width() is right minus left, so a value below 2 means fewer than three columns: with the
	// corners left out there would be no line between them, and a plain rectangle is drawn
	// instead.
	if (r.Width() < 2 || r.Height() < 2) {
		view->StrokeRect(r);
		return;
	}
	view->StrokeLine(BPoint(r.left + 1, r.top), BPoint(r.right - 1, r.top));
	view->StrokeLine(BPoint(r.left + 1, r.bottom), BPoint(r.right - 1, r.bottom));
	view->StrokeLine(BPoint(r.left, r.top + 1), BPoint(r.left, r.bottom - 1));
	view->StrokeLine(BPoint(r.right, r.top + 1), BPoint(r.right, r.bottom - 1));
}

// How far a tab's sides lean in from its bottom corners to its top.
constexpr float kTabSlant = 6.0f;

} // namespace

ControlLook& ControlLook::Current()
{
	std::lock_guard<std::mutex> lock(sLookLock);
	// After Set() with a null pointer this makes the plain look again, so null serves as a reset.
	if (!sLook)
		sLook = std::make_unique<ControlLook>();
	return *sLook;
}

void ControlLook::Set(std::unique_ptr<ControlLook> look)
{
	std::lock_guard<std::mutex> lock(sLookLock);
	sLook = std::move(look);
}

uint32 ControlLook::StateBits(const State& state)
{
	uint32 bits = 0;
	if (!state.enabled)
		bits |= kDisabled;
	if (state.focused)
		bits |= kFocused;
	if (state.activated)
		bits |= kActivated;
	if (state.isDefault)
		bits |= kDefault;
	if (state.marked)
		bits |= kMarked;
	return bits;
}

// Centres ascent plus descent in the frame; the + 1 turns Height() into a count of rows. With a
// frame from 0 to 19, ascent 9 and descent 3, the 12 rows of text leave 8 free, 4 of them above,
// and the baseline falls on 4 + 9 = 13.
float ControlLook::Baseline(const BView* view, BRect frame)
{
	font_height height;
	view->GetFontHeight(&height);
	float textHeight = height.ascent + height.descent;
	return std::floor(frame.top + (frame.Height() + 1 - textHeight) / 2 + height.ascent);
}

float ControlLook::MenuRowHeight(const BView* view) const
{
	font_height height;
	view->GetFontHeight(&height);
	return std::ceil(height.ascent + height.descent + height.leading) + 6;
}

// Nothing is cut off or shortened here. A label wider than its frame runs out of it: 100 units
// centred in a frame of width 80 start 10 units left of the frame, and with right alignment the
// whole excess goes to the left.
void ControlLook::DrawLabel(
    BView* view, const char* label, BRect frame, alignment align, uint32 state)
{
	if (label == nullptr || label[0] == '\0' || !frame.IsValid())
		return;
	StateSaver saver(view);
	float width = view->StringWidth(label);
	NoteLabel(view, label, width, frame);
	float x = frame.left;
	if (align == B_ALIGN_RIGHT)
		x = frame.right - width;
	else if (align == B_ALIGN_CENTER)
		x = std::floor(frame.left + (frame.Width() - width) / 2);
	view->SetHighColor(TextColor(state));
	view->SetDrawingMode(B_OP_OVER);
	view->DrawString(label, BPoint(x, Baseline(view, frame)));
}

namespace {

// The keyboard focus: a ring two units wide in the navigation colour, plain
// to see at any scale.
void FocusRing(BView* view, BRect ring)
{
	// Both lines lie on or inside the given rectangle, so the ring does not paint beyond what the
	// caller hands in.
	view->SetHighColor(ui_color(B_KEYBOARD_NAVIGATION_COLOR));
	view->StrokeRect(ring);
	view->StrokeRect(ring.InsetByCopy(1, 1));
}

} // namespace

// Paints from the outside in, with r shrinking by one unit after each outline. The face of a plain
// button thus starts 1 unit inside the frame and that of a default button 2 units inside. The
// focus ring then covers the bevel and the unit within it, and the label comes last so that
// nothing paints over it.
void ControlLook::DrawButton(BView* view, BRect frame, const char* label, uint32 state)
{
	StateSaver saver(view);
	rgb_color base = ui_color(B_PANEL_BACKGROUND_COLOR);
	bool pressed = (state & kActivated) != 0;
	bool disabled = (state & kDisabled) != 0;
	BRect r = frame;
	// The default button wears an extra dark ring.
	if ((state & kDefault) != 0) {
		view->SetHighColor(tint_color(base, disabled ? B_DARKEN_2_TINT : B_DARKEN_4_TINT));
		RoundedOutline(view, r);
		r.InsetBy(1, 1);
	}
	view->SetHighColor(tint_color(base, disabled ? B_DARKEN_2_TINT : B_DARKEN_4_TINT));
	RoundedOutline(view, r);
	r.InsetBy(1, 1);
	// Disabled wins over pressed, here and in the bevel below: a button switched off while held
	// down looks raised and pale.
	if (disabled)
		view->SetHighColor(tint_color(base, B_LIGHTEN_1_TINT));
	else
		view->SetHighColor(
		    pressed ? tint_color(base, B_DARKEN_2_TINT) : tint_color(base, B_LIGHTEN_1_TINT));
	view->FillRect(r);
	if (pressed && !disabled)
		Bevel(view, r, tint_color(base, B_DARKEN_3_TINT), tint_color(base, B_DARKEN_1_TINT));
	else if (disabled)
		Bevel(view, r, ui_color(B_SHINE_COLOR), base);
	else
		Bevel(view, r, ui_color(B_SHINE_COLOR), tint_color(base, B_DARKEN_2_TINT));
	if ((state & kFocused) != 0 && !disabled)
		FocusRing(view, r);
	DrawLabel(view, label, r, B_ALIGN_CENTER, state);
}

// The cross follows kActivated; kMarked has no effect here and belongs to the menu's tick.
void ControlLook::DrawCheckBox(BView* view, BRect frame, const char* label, uint32 state)
{
	StateSaver saver(view);
	float size = CheckBoxSize();
	float top = std::floor(frame.top + (frame.Height() - size) / 2);
	// BRect edges are inclusive: with a size of 12 the box covers columns 1 to 12 from the frame's
	// left, leaving column 0 to the focus ring.
	BRect box(frame.left + 1, top, frame.left + size, top + size - 1);
	rgb_color base = ui_color(B_PANEL_BACKGROUND_COLOR);
	bool disabled = (state & kDisabled) != 0;
	BRect labelFrame(box.right + 6, frame.top, frame.right, frame.bottom);
	view->SetHighColor(disabled ? tint_color(base, B_LIGHTEN_1_TINT) : ui_color(B_SHINE_COLOR));
	view->FillRect(box);
	Bevel(view, box, tint_color(base, B_DARKEN_2_TINT), ui_color(B_SHINE_COLOR));
	view->SetHighColor(tint_color(base, disabled ? B_DARKEN_2_TINT : B_DARKEN_4_TINT));
	view->StrokeRect(box.InsetByCopy(1, 1));
	if ((state & kActivated) != 0) {
		// A cross, the classic check mark.
		BRect mark = box.InsetByCopy(3, 3);
		view->SetHighColor(
		    disabled ? tint_color(base, B_DARKEN_2_TINT) : ui_color(B_CONTROL_HIGHLIGHT_COLOR));
		view->StrokeLine(mark.LeftTop(), mark.RightBottom());
		// A second line, one pixel to the side and ending one pixel short, thickens each diagonal
		// without leaving the mark's rectangle.
		view->StrokeLine(mark.LeftTop() + BPoint(1, 0), mark.RightBottom() + BPoint(0, -1));
		view->StrokeLine(mark.LeftBottom(), mark.RightTop());
		view->StrokeLine(mark.LeftBottom() + BPoint(1, 0), mark.RightTop() + BPoint(0, 1));
	}
	// Round the box and its label, over the box's outer bevel where they
	// meet.
	if ((state & kFocused) != 0) {
		// The ring ends a little past the text rather than at the frame's edge, but not beyond the
		// frame when the label is too long. Without a label it closes just after the box.
		float right =
		    label != nullptr ? labelFrame.left + view->StringWidth(label) + 3 : box.right + 2;
		FocusRing(view,
		    BRect(frame.left, frame.top, std::min(frame.right, std::ceil(right)), frame.bottom));
	}
	DrawLabel(view, label, labelFrame, B_ALIGN_LEFT, state);
}

BRect ControlLook::TextFieldArea(BRect textFrame) const
{
	// Inside the two-pixel bevel and outline, with the text inset.
	return textFrame.InsetByCopy(TextInset(), 2);
}

// Gives the x at which the text starts; selection and caret are measured from the same x, so all
// three move together. Alignment counts while the text fits, scroll once it does not. In an area
// from 10 to 109, which is 100 units, a text of 60 starts at 10, at 30 when centred and at 50 when
// right-aligned; a text of 150 scrolled by 20 starts at -10.
float ControlLook::TextFieldOrigin(
    const BView* view, BRect area, const char* text, alignment align, float scroll)
{
	float width = text != nullptr ? view->StringWidth(text) : 0;
	// Text wider than the field starts at the left and scrolls.
	if (width > area.Width() + 1)
		return area.left - scroll;
	if (align == B_ALIGN_RIGHT)
		return area.right + 1 - width;
	if (align == B_ALIGN_CENTER)
		return std::floor(area.left + (area.Width() + 1 - width) / 2);
	return area.left;
}

void ControlLook::DrawTextControl(BView* view, BRect labelFrame, BRect textFrame, const char* label,
    alignment labelAlign, const TextField& field, uint32 state)
{
	StateSaver saver(view);
	DrawLabel(view, label, labelFrame, labelAlign, state);
	// The label is already drawn by now, so a control whose text part has no room still shows its
	// name.
	if (!textFrame.IsValid())
		return;
	rgb_color base = ui_color(B_PANEL_BACKGROUND_COLOR);
	bool disabled = (state & kDisabled) != 0;
	bool focused = (state & kFocused) != 0;
	BRect inner = textFrame.InsetByCopy(1, 1);
	if (focused) {
		// The ring takes the bevel's place and the outline's.
		FocusRing(view, textFrame);
	} else {
		Bevel(view, textFrame, tint_color(base, B_DARKEN_1_TINT), ui_color(B_SHINE_COLOR));
		view->SetHighColor(tint_color(base, disabled ? B_DARKEN_2_TINT : B_DARKEN_3_TINT));
		view->StrokeRect(inner);
	}
	// Now two units in, past either the ring or the bevel and outline, which take up the same
	// space; the paper therefore does not change size with the focus.
	inner.InsetBy(1, 1);
	rgb_color paper = disabled ? base : ui_color(B_DOCUMENT_BACKGROUND_COLOR);
	view->SetHighColor(paper);
	view->FillRect(inner);

	// The text, its selection and the caret stay inside the field: text that
	// is wider scrolls under the border instead of over it.
	const char* text = field.text != nullptr ? field.text : "";
	BRect area = TextFieldArea(textFrame);
	float x = TextFieldOrigin(view, area, text, field.align, field.scroll);
	BRegion clip(inner);
	// From here to the matching call with null there must be no early return: the StateSaver would
	// not lift the clip, and later drawing in the view would stay confined to this field.
	view->ConstrainClippingRegion(&clip);
	// An empty or reversed range paints nothing. The offsets count bytes from the start of the
	// text, as StringWidth() takes them.
	if (focused && !disabled && field.selectionEnd > field.selectionStart) {
		float from = x + view->StringWidth(text, field.selectionStart);
		float to = x + view->StringWidth(text, field.selectionEnd);
		view->SetHighColor(tint_color(paper, B_DARKEN_2_TINT));
		// Widened to whole pixels, with 1 taken off because the right edge is inclusive: a
		// selection from 20.3 to 35.5 fills columns 20 to 35. It is painted before the text, which
		// would otherwise vanish under it.
		view->FillRect(BRect(std::floor(from), inner.top + 1, std::ceil(to) - 1, inner.bottom - 1));
	}
	view->SetHighColor(TextColor(state));
	view->SetDrawingMode(B_OP_OVER);
	view->DrawString(text, BPoint(x, Baseline(view, area)));
	// A negative caret means none is to be shown, which is how a caller can blink it.
	if (field.caret >= 0 && !disabled) {
		float caretX = std::floor(x + view->StringWidth(text, field.caret));
		// Further right the clip would hide the caret, so at the end of a full field it stays on
		// the last visible column.
		caretX = std::min(caretX, inner.right);
		view->SetHighColor(ui_color(B_DOCUMENT_TEXT_COLOR));
		view->StrokeLine(BPoint(caretX, inner.top + 2), BPoint(caretX, inner.bottom - 2));
	}
	// Null removes the constraint altogether instead of bringing back an earlier one; a caller
	// with a clip of its own has to set it again.
	view->ConstrainClippingRegion(nullptr);
}

void ControlLook::DrawBox(BView* view, BRect bounds, border_style border, float top, BRect labelGap)
{
	if (border == B_NO_BORDER)
		return;
	StateSaver saver(view);
	// Tinted from the view's own colour, not the panel's, so the lines suit a box on any
	// background.
	rgb_color base = view->ViewColor();
	BRect r(bounds.left, top, bounds.right, bounds.bottom);
	// Draws the top edge in up to two pieces around the label. With an edge from 0 to 100 and a
	// gap from 10 to 40 they run from 0 to 9 and from 41 to 100. A piece is dropped when the gap
	// reaches its corner, and an invalid gap gives one unbroken line.
	auto topEdge = [&](float y, rgb_color color) {
		view->SetHighColor(color);
		if (labelGap.IsValid()) {
			if (labelGap.left - 1 > r.left)
				view->StrokeLine(BPoint(r.left, y), BPoint(labelGap.left - 1, y));
			if (labelGap.right + 1 < r.right)
				view->StrokeLine(BPoint(labelGap.right + 1, y), BPoint(r.right, y));
		} else {
			view->StrokeLine(BPoint(r.left, y), BPoint(r.right, y));
		}
	};
	if (border == B_PLAIN_BORDER) {
		rgb_color dark = tint_color(base, B_DARKEN_2_TINT);
		topEdge(r.top, dark);
		view->SetHighColor(dark);
		view->StrokeLine(r.LeftTop(), r.LeftBottom());
		view->StrokeLine(r.LeftBottom(), r.RightBottom());
		view->StrokeLine(r.RightBottom(), r.RightTop());
		return;
	}
	// Fancy: an engraved line, dark over light.
	rgb_color dark = tint_color(base, B_DARKEN_2_TINT);
	rgb_color light = tint_color(base, B_LIGHTEN_2_TINT);
	topEdge(r.top, dark);
	topEdge(r.top + 1, light);
	// The light top line has just crossed both side columns one row down. Drawing the dark sides
	// after it takes those pixels back, so the light frame stays one unit to the right of and
	// below the dark one.
	view->SetHighColor(dark);
	view->StrokeLine(BPoint(r.left, r.top), BPoint(r.left, r.bottom - 1));
	view->StrokeLine(BPoint(r.right - 1, r.top + 1), BPoint(r.right - 1, r.bottom - 1));
	view->StrokeLine(BPoint(r.left, r.bottom - 1), BPoint(r.right - 1, r.bottom - 1));
	view->SetHighColor(light);
	view->StrokeLine(BPoint(r.left + 1, r.top + 1), BPoint(r.left + 1, r.bottom - 2));
	view->StrokeLine(BPoint(r.right, r.top), BPoint(r.right, r.bottom));
	view->StrokeLine(BPoint(r.left, r.bottom), BPoint(r.right, r.bottom));
}

void ControlLook::DrawTab(BView* view, BRect frame, const char* label, uint32 state)
{
	StateSaver saver(view);
	rgb_color base = view->ViewColor();
	bool selected = (state & kActivated) != 0;
	// The selected tab stands taller, in the page's colour, and opens into
	// the page; the others sit a little lower and darker behind it.
	BRect r = frame;
	if (!selected)
		r.top += 2;
	// At least 1, as inset() divides by it and a flat tab would have a height of 0.
	float height = std::max(r.Height(), 1.0f);
	// A quarter of the width at most, so that a narrow tab keeps about half of it as its top: at a
	// width of 16 the slant is 4 and the top is 8.
	float slant = std::min(kTabSlant, std::floor(frame.Width() / 4));
	// How far the sides lean in at row y: the full slant at the top, nothing at the bottom. With a
	// height of 18 and a slant of 6 that is 6 at the top, 3 halfway down and 0 on the last row.
	auto inset = [&](float y) { return std::round(slant * (r.bottom - y) / height); };
	view->SetHighColor(selected ? base : tint_color(base, B_DARKEN_1_TINT));
	// Filled row by row, since each row has its own width; the top row is left to the light line
	// below.
	for (float y = r.top + 1; y <= r.bottom; y++)
		view->FillRect(BRect(r.left + inset(y), y, r.right - inset(y), y));
	view->SetHighColor(ui_color(B_SHINE_COLOR));
	view->StrokeLine(BPoint(r.left, r.bottom), BPoint(r.left + slant, r.top));
	view->StrokeLine(BPoint(r.left + slant, r.top), BPoint(r.right - slant, r.top));
	view->SetHighColor(tint_color(base, B_DARKEN_3_TINT));
	view->StrokeLine(BPoint(r.right - slant, r.top), BPoint(r.right, r.bottom));
	if (selected) {
		// Paints over the row just under the frame. Where the container's top edge lies there,
		// this is what joins tab and page, so the container has to be drawn before the selected
		// tab.
		view->SetHighColor(base);
		view->StrokeLine(
		    BPoint(r.left + 1, frame.bottom + 1), BPoint(r.right - 1, frame.bottom + 1));
	}
	BRect labelFrame(r.left + slant, r.top, r.right - slant, r.bottom);
	DrawLabel(view, label, labelFrame, B_ALIGN_CENTER, state);
	if ((state & kFocused) != 0 && label != nullptr) {
		// Round the label, inside the tab's slanted sides.
		float width = view->StringWidth(label);
		// The same sum as for centred text in DrawLabel(); the two must agree or the ring sits
		// beside its label.
		float x = std::floor(labelFrame.left + (labelFrame.Width() - width) / 2);
		FocusRing(view, BRect(std::max(labelFrame.left, x - 4), r.top + 2,
		                    std::min(labelFrame.right, x + width + 4), r.bottom - 1));
	}
}

// Draws the edge alone and leaves the page's background as it is.
void ControlLook::DrawTabContainer(BView* view, BRect frame)
{
	StateSaver saver(view);
	rgb_color base = view->ViewColor();
	Bevel(view, frame, ui_color(B_SHINE_COLOR), tint_color(base, B_DARKEN_3_TINT));
}

void ControlLook::DrawStatusBar(BView* view, BRect bar, float fraction, rgb_color barColor)
{
	if (!bar.IsValid())
		return;
	StateSaver saver(view);
	rgb_color base = ui_color(B_PANEL_BACKGROUND_COLOR);
	Bevel(view, bar, tint_color(base, B_DARKEN_2_TINT), ui_color(B_SHINE_COLOR));
	BRect inner = bar.InsetByCopy(1, 1);
	view->SetHighColor(tint_color(base, B_LIGHTEN_1_TINT));
	view->FillRect(inner);
	// NaN needs its own test: it compares false with everything, so it would pass both range
	// checks and reach the width below.
	if (std::isnan(fraction) || fraction <= 0)
		return;
	if (fraction > 1)
		fraction = 1;
	BRect filled = inner;
	// Counts whole columns, then takes 1 off for the inclusive edge. With the inside from 1 to
	// 100, a fraction of 0.25 gives 25 columns, 1 to 25. A fraction of 0.004 rounds to no column,
	// which puts the right edge before the left; the validity test then skips the fill.
	filled.right = inner.left + std::round((inner.Width() + 1) * fraction) - 1;
	if (filled.IsValid()) {
		view->SetHighColor(barColor);
		view->FillRect(filled);
	}
}

void ControlLook::DrawMenuBackground(BView* view, BRect bounds)
{
	StateSaver saver(view);
	rgb_color base = ui_color(B_MENU_BACKGROUND_COLOR);
	view->SetHighColor(base);
	view->FillRect(bounds);
	Bevel(view, bounds, ui_color(B_SHINE_COLOR), tint_color(base, B_DARKEN_3_TINT));
}

void ControlLook::DrawMenuItem(BView* view, BRect frame, const char* label, uint32 state)
{
	StateSaver saver(view);
	// A disabled item shows no selection, even under the pointer or the keyboard's choice.
	bool selected = (state & kActivated) != 0 && (state & kDisabled) == 0;
	if (selected) {
		view->SetHighColor(ui_color(B_MENU_SELECTED_BACKGROUND_COLOR));
		view->FillRect(frame);
	}
	BRect labelFrame = frame;
	labelFrame.left += MenuItemInset();
	if (selected) {
		// DrawLabel() picks its colour from the state bits and knows no selected text colour, so a
		// selected row draws its string here, on the same baseline.
		view->SetHighColor(ui_color(B_MENU_SELECTED_ITEM_TEXT_COLOR));
		view->SetDrawingMode(B_OP_OVER);
		view->DrawString(label, BPoint(labelFrame.left, Baseline(view, labelFrame)));
	} else {
		DrawLabel(view, label, labelFrame, B_ALIGN_LEFT, state);
	}
	if ((state & kMarked) != 0) {
		// The tick lies 4 to 10 units from the frame's left, within the space MenuItemInset()
		// keeps free; an inset of 10 or less would let it touch the label.
		float y = std::floor(frame.top + frame.Height() / 2);
		view->SetHighColor(ui_color(B_MENU_ITEM_TEXT_COLOR));
		view->StrokeLine(BPoint(frame.left + 4, y), BPoint(frame.left + 6, y + 2));
		view->StrokeLine(BPoint(frame.left + 6, y + 2), BPoint(frame.left + 10, y - 3));
	}
}

void ControlLook::DrawMenuSeparator(BView* view, BRect frame)
{
	StateSaver saver(view);
	rgb_color base = ui_color(B_MENU_BACKGROUND_COLOR);
	// The upper of two rows: dark here and light on the next make an engraved line, so the frame
	// needs room for both about its middle.
	float y = std::floor(frame.top + frame.Height() / 2);
	view->SetHighColor(tint_color(base, B_DARKEN_2_TINT));
	view->StrokeLine(BPoint(frame.left + 2, y), BPoint(frame.right - 2, y));
	view->SetHighColor(ui_color(B_SHINE_COLOR));
	view->StrokeLine(BPoint(frame.left + 2, y + 1), BPoint(frame.right - 2, y + 1));
}

// Takes just the top left corner from the frame; the picture is 32 units square whatever the
// frame's size. The scale changes the detail, not the size: at 2 the bitmap has 64 pixels a side
// for the same 32 units.
void ControlLook::DrawAlertIcon(BView* view, BRect frame, int32 type)
{
	if (!frame.IsValid())
		return;
	// Each kind's picture is made once a scale and kept for the process;
	// on a dense display it is drawn again at the display's pixels.
	int32 scale = view->Window() != nullptr ? WindowPrivate::ScaleOf(view->Window()) : 1;
	// Keeps the index into the table below within its bounds.
	scale = std::clamp<int32>(scale, 1, kMaxScale);
	static std::mutex sIconLock;
	// Indexed directly by scale and alert type, so row 0 and column 0 stay empty.
	static std::unique_ptr<BBitmap> sIcons[kMaxScale + 1][8];
	const BBitmap* icon = nullptr;
	if (type > 0 && type < 8) {
		// Held while the picture is made, so two windows drawing at once do not both make it. The
		// pointer may be used after the lock is gone because a kept bitmap is not replaced.
		std::lock_guard<std::mutex> lock(sIconLock);
		std::unique_ptr<BBitmap>& kept = sIcons[scale][type];
		if (!kept) {
			std::vector<uint32> pixels = AlertIconPixels(type, scale);
			// Nothing is kept for a type without a picture, nor when the bitmap has no memory, so
			// a later draw tries again.
			if (pixels.empty())
				return;
			const int32 side = kAlertIconSize * scale;
			BRect bounds(0, 0, side - 1, side - 1);
			auto bitmap = std::make_unique<BBitmap>(bounds, B_RGBA32);
			if (bitmap->Bits() == nullptr)
				return;
			// B_RGBA32 memory holds blue, green, red and alpha, row by row.
			auto* bits = static_cast<uint8*>(bitmap->Bits());
			for (int32 y = 0; y < side; y++) {
				// Steps by the bitmap's own row length, which may exceed side * 4.
				uint8* row = bits + static_cast<size_t>(y) * bitmap->BytesPerRow();
				for (int32 x = 0; x < side; x++) {
					// Split by shifts, so the result does not depend on the machine's byte order:
					// 0xFF1478AA is stored as AA, 78, 14, FF.
					uint32 pixel = pixels[static_cast<size_t>(y) * side + x];
					row[x * 4 + 0] = static_cast<uint8>(pixel);
					row[x * 4 + 1] = static_cast<uint8>(pixel >> 8);
					row[x * 4 + 2] = static_cast<uint8>(pixel >> 16);
					row[x * 4 + 3] = static_cast<uint8>(pixel >> 24);
				}
			}
			kept = std::move(bitmap);
		}
		icon = kept.get();
	}
	if (icon == nullptr)
		return;
	StateSaver saver(view);
	// Blends by alpha, which the icon's soft shadow and smoothed edges need to show the view
	// behind them.
	view->SetDrawingMode(B_OP_ALPHA);
	// Its 32 units, which hold the bitmap's pixels one to one.
	view->DrawBitmap(icon, icon->Bounds(),
	    BRect(frame.left, frame.top, frame.left + kAlertIconSize - 1,
	        frame.top + kAlertIconSize - 1));
}

} // namespace platform
