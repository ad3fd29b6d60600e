#include <TextControl.h>

#include <cmath>

#include <Message.h>

#include "ControlLook.h"
#include "TextEditing.h"

using platform::ControlLook;

BTextControl::BTextControl(BRect frame, const char* name, const char* label, const char* text,
    BMessage* message, uint32 resizingMode, uint32 flags)
    : BControl(frame, name, label, message, resizingMode, flags | B_NAVIGABLE),
      fText(platform::LimitText(text, kMaxBytes))
{
	fCaret = fText.Length();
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
	return BRect(std::max(fDivider, 0.0f), bounds.top, bounds.right, bounds.bottom);
}

void BTextControl::Draw(BRect)
{
	uint32 state = ControlLook::StateBits({.enabled = IsEnabled(), .focused = IsFocus()});
	BRect textFrame = _TextFrame();
	BRect labelFrame(0, 0, textFrame.left - 1, Bounds().bottom);
	ControlLook::Current().DrawTextControl(this, labelFrame, textFrame, Label(), fLabelAlignment,
	    fText.String(), fTextAlignment, IsFocus() ? fCaret : -1, state);
}

void BTextControl::MouseDown(BPoint where)
{
	if (!IsEnabled())
		return;
	MakeFocus(true);
	// The caret goes to the character boundary nearest the click.
	float x = where.x - _TextFrame().left - ControlLook::Current().TextInset();
	int32 best = 0;
	float bestDistance = std::fabs(x);
	for (int32 offset = platform::NextCharStart(fText, 0); offset <= fText.Length();
	     offset = platform::NextCharStart(fText, offset)) {
		float distance = std::fabs(StringWidth(fText.String(), offset) - x);
		if (distance < bestDistance) {
			bestDistance = distance;
			best = offset;
		}
		if (offset == fText.Length())
			break;
	}
	fCaret = best;
	Invalidate();
}

void BTextControl::KeyDown(const char* bytes, int32 numBytes)
{
	if (!IsEnabled())
		return;
	switch (platform::EditByKey(fText, fCaret, bytes, numBytes, kMaxBytes, false)) {
		case platform::EditResult::kChanged:
			_Changed();
			break;
		case platform::EditResult::kMoved:
			Invalidate();
			break;
		case platform::EditResult::kEnter:
			_Commit();
			break;
		case platform::EditResult::kIgnored:
			break;
	}
}

void BTextControl::MakeFocus(bool focus)
{
	BControl::MakeFocus(focus);
	bool now = IsFocus();
	// Leaving the field after a change commits it.
	if (fHadFocus && !now && fChangedSinceCommit)
		_Commit();
	fHadFocus = now;
	Invalidate();
}

void BTextControl::SetEnabled(bool enabled)
{
	BControl::SetEnabled(enabled);
}

void BTextControl::SetText(const char* text)
{
	fText = platform::LimitText(text, kMaxBytes);
	fCaret = fText.Length();
	fChangedSinceCommit = false;
	Invalidate();
}

void BTextControl::SetModificationMessage(BMessage* message)
{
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
	fChangedSinceCommit = false;
	Invoke();
}
