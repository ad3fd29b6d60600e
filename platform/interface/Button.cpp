/*
 * A push button that sends its message on a completed click or a key press. MouseDown starts
 * tracking, MouseMoved shows the button pressed only while the pointer is over it, and MouseUp
 * invokes if the release is inside. The value serves just as the pressed look and is back to off
 * before the message goes out.
 */
#include <Button.h>

#include <Window.h>

#include "ControlLook.h"

using platform::ControlLook;

BButton::BButton(BRect frame, const char* name, const char* label, BMessage* message,
    uint32 resizingMode, uint32 flags)
    : BControl(frame, name, label, message, resizingMode, flags)
{
}

BButton::~BButton() = default;

void BButton::AttachedToWindow()
{
	BControl::AttachedToWindow();
	// MakeDefault may have been called before there was a window; the remembered wish is carried
	// out here.
	if (fWantsDefault)
		Window()->SetDefaultButton(this);
}

void BButton::Draw(BRect)
{
	uint32 state = ControlLook::StateBits({.enabled = IsEnabled(),
	    .focused = IsFocus(),
	    .activated = Value() != B_CONTROL_OFF,
	    .isDefault = IsDefault()});
	ControlLook::Current().DrawButton(this, Bounds(), Label(), state);
}

void BButton::MouseDown(BPoint)
{
	if (!IsEnabled())
		return;
	SetTracking(true);
	// Pointer events keep coming while the mouse button is held, so a release outside the bounds
	// still reaches MouseUp and ends the tracking.
	SetMouseEventMask(B_POINTER_EVENTS);
	SetValue(B_CONTROL_ON);
}

void BButton::MouseMoved(BPoint where, uint32, const BMessage*)
{
	if (IsTracking())
		SetValue(Bounds().Contains(where) ? B_CONTROL_ON : B_CONTROL_OFF);
}

void BButton::MouseUp(BPoint where)
{
	if (!IsTracking())
		return;
	SetTracking(false);
	SetValue(B_CONTROL_OFF);
	if (IsEnabled() && Bounds().Contains(where))
		Invoke();
}

void BButton::KeyDown(const char* bytes, int32 numBytes)
{
	if (numBytes == 1 && (bytes[0] == B_SPACE || bytes[0] == B_ENTER))
		_Press();
}

void BButton::_Press()
{
	if (IsEnabled())
		Invoke();
}

void BButton::MakeDefault(bool isDefault)
{
	fWantsDefault = isDefault;
	BWindow* window = Window();
	if (window == nullptr)
		return;
	// Giving up the default role clears the window's default button only if it is this one, so
	// another button's claim survives.
	if (isDefault)
		window->SetDefaultButton(this);
	else if (window->DefaultButton() == this)
		window->SetDefaultButton(nullptr);
}

bool BButton::IsDefault() const
{
	return Window() != nullptr ? Window()->DefaultButton() == this : fWantsDefault;
}
