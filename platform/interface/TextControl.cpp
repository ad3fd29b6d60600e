/*
 * Runs a one-line text field with a label at its left, drawn through ControlLook. Pointer and key
 * handlers turn input into two byte offsets, fAnchor and fCaret; the shared editing functions work
 * on fText and a copy of that pair, which is then stored back. An edit by key, cut or paste goes
 * through _ScrollToCaret() and _Changed(), which marks the text uncommitted and sends the
 * modification message. Enter, or losing the focus after a change, invokes the control's own
 * message by _Commit(). A finished selection also becomes the primary selection, which is separate
 * from the clipboard.
 */
#include <TextControl.h>

#include <cmath>

#include <Message.h>
#include <Window.h>

#include <interface/Backend.h>

#include "ControlLook.h"
#include "TextEditing.h"

using platform::ClipboardAction;
using platform::ClipboardKind;
using platform::ControlLook;
using platform::TextRange;

namespace {

// The modifiers and buttons of the input message being handled.
int32 CurrentInt32(const BView* view, const char* name)
{
	// Stays 0, meaning no buttons, clicks or modifiers, when no message is being handled.
	int32 value = 0;
	const BWindow* window = view->Window();
	if (window != nullptr && window->CurrentMessage() != nullptr)
		window->CurrentMessage()->FindInt32(name, &value);
	return value;
}

} // namespace

BTextControl::BTextControl(BRect frame, const char* name, const char* label, const char* text,
    BMessage* message, uint32 resizingMode, uint32 flags)
    : BControl(frame, name, label, message, resizingMode, flags | B_NAVIGABLE),
      fText(platform::LimitText(text, kMaxBytes))
{
	fAnchor = fCaret = fText.Length();
	// A label 40.3 wide puts the text field at 47.
	if (label != nullptr && label[0] != '\0')
		fDivider = std::ceil(StringWidth(label) + 6);
}

BTextControl::~BTextControl()
{
	delete fModificationMessage;
}

BRect BTextControl::_TextFrame() const
{
	BRect bounds = Bounds();
	// A negative divider counts as 0, which gives the text the whole width.
	return BRect(std::max(fDivider, 0.0f), bounds.top, bounds.right, bounds.bottom);
}

void BTextControl::GetSelection(int32* start, int32* end) const
{
	if (start != nullptr)
		*start = std::min(fAnchor, fCaret);
	if (end != nullptr)
		*end = std::max(fAnchor, fCaret);
}

void BTextControl::Draw(BRect)
{
	uint32 state = 0;
	if (!IsEnabled())
		state |= ControlLook::kDisabled;
	if (IsFocus())
		state |= ControlLook::kFocused;
	BRect textFrame = _TextFrame();
	BRect labelFrame(0, 0, textFrame.left - 1, Bounds().bottom);
	ControlLook::TextField field;
	field.text = fText.String();
	field.align = fTextAlignment;
	// Without the focus the field is drawn with -1 in place of a caret offset.
	field.caret = IsFocus() ? fCaret : -1;
	GetSelection(&field.selectionStart, &field.selectionEnd);
	field.scroll = fScroll;
	ControlLook::Current().DrawTextControl(
	    this, labelFrame, textFrame, Label(), fLabelAlignment, field, state);
}

// The character boundary nearest to `x` (view coordinates).
int32 BTextControl::_OffsetAt(float x) const
{
	BRect area = ControlLook::Current().TextFieldArea(_TextFrame());
	float origin =
	    ControlLook::TextFieldOrigin(this, area, fText.String(), fTextAlignment, fScroll);
	x -= origin;
	// Compares `x` with the width of the text up to each character boundary. With boundaries at 0,
	// 8 and 16, an `x` of 11 picks the one at 8; at 12 the two are equally near and the earlier
	// one stays.
	int32 best = 0;
	float bestDistance = std::fabs(x);
	for (int32 offset = platform::NextCharStart(fText, 0); offset <= fText.Length();
	     offset = platform::NextCharStart(fText, offset)) {
		float distance = std::fabs(StringWidth(fText.String(), offset) - x);
		if (distance < bestDistance) {
			bestDistance = distance;
			best = offset;
		}
		// The loop condition lets the end offset itself in, so the walk has to be ended here.
		if (offset == fText.Length())
			break;
	}
	return best;
}

// Keeps the caret inside the field, and no more of the field empty on the
// right than the text needs.
void BTextControl::_ScrollToCaret()
{
	BRect area = ControlLook::Current().TextFieldArea(_TextFrame());
	// Edges are inclusive, so an area of width 99 has room for 100 columns.
	float room = area.Width() + 1;
	float width = StringWidth(fText.String());
	if (width <= room) {
		fScroll = 0;
		return;
	}
	float caretX = StringWidth(fText.String(), fCaret);
	// The caret's own pixel column stays in the field, hence the 1.
	if (caretX - fScroll > room - 1)
		fScroll = caretX - room + 1;
	if (caretX - fScroll < 0)
		fScroll = caretX;
	// With room for 100 and text 150 wide, a caret at the end scrolls to 51, which is also the
	// most allowed. After a deletion the limit shrinks and pulls the text back to the right.
	fScroll = std::clamp(fScroll, 0.0f, width - room + 1);
}

// A new selection that is not empty becomes the primary selection.
void BTextControl::_Selected()
{
	// An empty selection leaves the primary selection as it was, so a plain click does not clear
	// it.
	if (fAnchor != fCaret) {
		int32 start = std::min(fAnchor, fCaret);
		BString selected(fText.String() + start, std::max(fAnchor, fCaret) - start);
		platform::SetClipboardText(ClipboardKind::kPrimary, selected);
	}
}

void BTextControl::MouseDown(BPoint where)
{
	if (!IsEnabled())
		return;
	uint32 buttons = static_cast<uint32>(CurrentInt32(this, "buttons"));
	int32 clicks = CurrentInt32(this, "clicks");
	uint32 modifiers = static_cast<uint32>(CurrentInt32(this, "modifiers"));
	// Tells MakeFocus() that a click brings the focus, so it does not select all the text.
	fClickFocus = true;
	MakeFocus(true);
	fClickFocus = false;
	int32 offset = _OffsetAt(where.x);
	if ((buttons & B_TERTIARY_MOUSE_BUTTON) != 0 && (buttons & B_PRIMARY_MOUSE_BUTTON) == 0) {
		// The middle button pastes the primary selection where it points.
		fAnchor = fCaret = offset;
		_Paste(static_cast<int32>(ClipboardKind::kPrimary), false);
		return;
	}
	if ((buttons & B_PRIMARY_MOUSE_BUTTON) == 0)
		return;
	if (clicks >= 3) {
		fAnchor = 0;
		fCaret = fText.Length();
	} else if (clicks == 2) {
		TextRange word = platform::WordAt(fText, offset);
		fAnchor = word.anchor;
		fCaret = word.caret;
	} else if ((modifiers & B_SHIFT_KEY) != 0) {
		// Shift keeps the old anchor, so the selection stretches from there to the click.
		fCaret = offset;
	} else {
		fAnchor = fCaret = offset;
	}
	// Remembers what the press selected, a whole word after a double click, as the part that a
	// drag may not shrink.
	fDragAnchorStart = std::min(fAnchor, fCaret);
	fDragAnchorEnd = std::max(fAnchor, fCaret);
	fSelecting = true;
	_ScrollToCaret();
	Invalidate();
}

void BTextControl::MouseMoved(BPoint where, uint32, const BMessage*)
{
	if (!fSelecting)
		return;
	// A move without the primary button means the drag is over, even if MouseUp() was not called;
	// the selection stays as it was.
	if ((CurrentInt32(this, "buttons") & B_PRIMARY_MOUSE_BUTTON) == 0) {
		fSelecting = false;
		return;
	}
	// The selection keeps what the press chose and grows to the pointer.
	int32 offset = _OffsetAt(where.x);
	// After a double click on a word at 4 to 9, moving to 2 selects from 9 back to 2, moving to 6
	// keeps 4 to 9, and moving to 12 selects 4 to 12.
	if (offset < fDragAnchorStart) {
		fAnchor = fDragAnchorEnd;
		fCaret = offset;
	} else {
		fAnchor = fDragAnchorStart;
		fCaret = std::max(offset, fDragAnchorEnd);
	}
	_ScrollToCaret();
	Invalidate();
}

void BTextControl::MouseUp(BPoint)
{
	if (!fSelecting)
		return;
	fSelecting = false;
	// The primary selection is set once at the release, not at each move of the drag.
	_Selected();
}

void BTextControl::KeyDown(const char* bytes, int32 numBytes)
{
	if (!IsEnabled())
		return;
	uint32 modifiers = static_cast<uint32>(CurrentInt32(this, "modifiers"));
	TextRange range{fAnchor, fCaret};
	ClipboardAction action = ClipboardAction::kNone;
	platform::EditResult result =
	    platform::EditFieldByKey(fText, range, bytes, numBytes, modifiers, kMaxBytes, &action);
	// Must be worked out before fCaret takes the new value, or the two would be equal.
	bool selecting = range.caret != fCaret && (modifiers & B_SHIFT_KEY) != 0;
	fAnchor = range.anchor;
	fCaret = range.caret;
	switch (result) {
		case platform::EditResult::kChanged:
			_ScrollToCaret();
			_Changed();
			break;
		case platform::EditResult::kMoved:
			_ScrollToCaret();
			// Left, Right, Home and End offer the selection only when Shift moved the caret;
			// another key that ends in kMoved offers it regardless.
			if (selecting || (bytes[0] != B_LEFT_ARROW && bytes[0] != B_RIGHT_ARROW &&
			                     bytes[0] != B_HOME && bytes[0] != B_END))
				_Selected();
			Invalidate();
			break;
		case platform::EditResult::kEnter:
			_Commit();
			break;
		case platform::EditResult::kIgnored:
			break;
	}
	// Runs after the new range is stored, since _DoClipboard() reads fAnchor and fCaret.
	if (action != ClipboardAction::kNone)
		_DoClipboard(static_cast<int32>(action));
}

void BTextControl::_DoClipboard(int32 action)
{
	int32 start = std::min(fAnchor, fCaret);
	int32 end = std::max(fAnchor, fCaret);
	switch (static_cast<ClipboardAction>(action)) {
		case ClipboardAction::kCopy:
		case ClipboardAction::kCut:
			// Copy or cut without a selection leaves the clipboard's old text in place.
			if (start == end)
				return;
			// The text must be copied out before a cut removes it from fText.
			platform::SetClipboardText(
			    ClipboardKind::kClipboard, BString(fText.String() + start, end - start));
			if (static_cast<ClipboardAction>(action) == ClipboardAction::kCut) {
				TextRange range{fAnchor, fCaret};
				platform::ReplaceRange(fText, range, "", kMaxBytes);
				fAnchor = range.anchor;
				fCaret = range.caret;
				_ScrollToCaret();
				_Changed();
			}
			break;
		case ClipboardAction::kPaste:
			_Paste(static_cast<int32>(ClipboardKind::kClipboard), true);
			break;
		case ClipboardAction::kNone:
			break;
	}
}

// Inserts the clipboard's text over the selection (or at the caret), as
// typing it would, with one modification message.
void BTextControl::_Paste(int32 kind, bool atSelection)
{
	BString pasted;
	if (!platform::GetClipboardText(static_cast<ClipboardKind>(kind), &pasted))
		return;
	TextRange range{fAnchor, fCaret};
	// A middle-click paste inserts at the caret and replaces nothing.
	if (!atSelection)
		range.anchor = range.caret;
	// When nothing changed, the caret stays and no modification message is sent.
	if (!platform::ReplaceRange(fText, range, pasted.String(), kMaxBytes))
		return;
	fAnchor = range.anchor;
	fCaret = range.caret;
	_ScrollToCaret();
	_Changed();
}

void BTextControl::MakeFocus(bool focus)
{
	BControl::MakeFocus(focus);
	// Asks for the real state, because BView::MakeFocus() does nothing without a window. Comparing
	// it with fHadFocus finds the moment the focus comes or goes, so repeated calls neither select
	// again nor commit twice.
	bool now = IsFocus();
	// Focus that comes by the keyboard or from the program selects all, so
	// that what is typed next replaces the text.
	if (now && !fHadFocus && !fClickFocus) {
		fAnchor = 0;
		fCaret = fText.Length();
		_ScrollToCaret();
	}
	// Leaving the field after a change commits it.
	if (fHadFocus && !now && fChangedSinceCommit)
		_Commit();
	if (!now)
		fSelecting = false;
	fHadFocus = now;
	Invalidate();
}

void BTextControl::SetEnabled(bool enabled)
{
	BControl::SetEnabled(enabled);
}

void BTextControl::SetText(const char* text)
{
	// Text set by the program sends no modification message and drops a pending commit, so leaving
	// the field afterwards invokes nothing.
	fText = platform::LimitText(text, kMaxBytes);
	fAnchor = fCaret = fText.Length();
	fChangedSinceCommit = false;
	_ScrollToCaret();
	Invalidate();
}

void BTextControl::SetModificationMessage(BMessage* message)
{
	// The control owns the message; setting the same one again must not delete it.
	if (message == fModificationMessage)
		return;
	delete fModificationMessage;
	fModificationMessage = message;
}

void BTextControl::SetDivider(float position)
{
	if (std::isnan(position))
		return;
	fDivider = std::round(position);
	// The divider changes the room for the text, so the scroll offset is worked out anew.
	_ScrollToCaret();
	Invalidate();
}

void BTextControl::SetAlignment(alignment label, alignment text)
{
	fLabelAlignment = label;
	fTextAlignment = text;
	Invalidate();
}

void BTextControl::GetAlignment(alignment* label, alignment* text) const
{
	if (label != nullptr)
		*label = fLabelAlignment;
	if (text != nullptr)
		*text = fTextAlignment;
}

void BTextControl::_Changed()
{
	fChangedSinceCommit = true;
	Invalidate();
	if (fModificationMessage != nullptr)
		Invoke(fModificationMessage);
}

void BTextControl::_Commit()
{
	// Cleared before Invoke(), so that a focus change during the call does not commit the same
	// text again. Enter comes here even when nothing was changed.
	fChangedSinceCommit = false;
	Invoke();
}
