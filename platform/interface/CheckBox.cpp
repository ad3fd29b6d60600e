/*
 * A two-state control that flips its value on a click or on Space or Enter, then sends its
 * message. MouseDown only starts tracking; the change waits for a release inside the bounds.
 */
#include <CheckBox.h>

#include "ControlLook.h"

using platform::ControlLook;

BCheckBox::BCheckBox(BRect frame, const char* name, const char* label, BMessage* message,
    uint32 resizingMode, uint32 flags)
    : BControl(frame, name, label, message, resizingMode, flags)
{
}

BCheckBox::~BCheckBox() = default;

void BCheckBox::Draw(BRect)
{
	uint32 state = ControlLook::StateBits(
	    {.enabled = IsEnabled(), .focused = IsFocus(), .activated = Value() != B_CONTROL_OFF});
	ControlLook::Current().DrawCheckBox(this, Bounds(), Label(), state);
}

void BCheckBox::MouseDown(BPoint)
{
	if (!IsEnabled())
		return;
	SetTracking(true);
	// Needed for MouseUp to hear of a release outside the view; otherwise tracking would stay on.
	SetMouseEventMask(B_POINTER_EVENTS);
}

void BCheckBox::MouseUp(BPoint where)
{
	if (!IsTracking())
		return;
	SetTracking(false);
	// A press that leaves the box before the release is no click.
	if (IsEnabled() && Bounds().Contains(where))
		_Toggle();
}

void BCheckBox::KeyDown(const char* bytes, int32 numBytes)
{
	if (!IsEnabled() || numBytes != 1)
		return;
	if (bytes[0] == B_SPACE || bytes[0] == B_ENTER)
		_Toggle();
}

void BCheckBox::_Toggle()
{
	// The value changes before Invoke, which copies it into the message, so the receiver sees the
	// new state.
	SetValue(Value() == B_CONTROL_OFF ? B_CONTROL_ON : B_CONTROL_OFF);
	Invoke();
}
