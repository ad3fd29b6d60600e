/*
 * Common ground of the controls: label, value, enabled state and the sending of messages. The
 * setters repaint only on a real change, so subclasses can call SetValue on each mouse move at
 * little cost.
 */
#include <Control.h>

#include <Message.h>
#include <Messenger.h>
#include <OS.h>
#include <Window.h>

BControl::BControl(BRect frame, const char* name, const char* label, BMessage* message,
    uint32 resizingMode, uint32 flags)
    : BView(frame, name, resizingMode, flags | B_WILL_DRAW), BInvoker(message, nullptr),
      fLabel(label)
{
}

BControl::~BControl() = default;

void BControl::AttachedToWindow()
{
	_AdoptParentColors();
	BView::AttachedToWindow();
}

void BControl::MakeFocus(bool focus)
{
	// A disabled control can't gain focus but can still lose it, which SetEnabled relies on.
	if (focus && !fEnabled)
		return;
	BView::MakeFocus(focus);
}

void BControl::SetLabel(const char* label)
{
	if (fLabel == label)
		return;
	fLabel = label;
	Invalidate();
}

void BControl::SetValue(int32 value)
{
	if (value == fValue)
		return;
	fValue = value;
	Invalidate();
}

void BControl::SetEnabled(bool enabled)
{
	if (enabled == fEnabled)
		return;
	fEnabled = enabled;
	// Disabling in the middle of a click ends the tracking, so the later release does not count.
	if (!enabled) {
		fTracking = false;
		if (IsFocus())
			MakeFocus(false);
	}
	Invalidate();
}

status_t BControl::Invoke(BMessage* message)
{
	BMessage* model = message != nullptr ? message : Message();
	if (model == nullptr)
		return B_BAD_VALUE;
	// The fields go into a copy, so the model stays unchanged and repeated calls don't pile up
	// entries in it.
	BMessage sent(*model);
	sent.AddInt64("when", system_time());
	sent.AddPointer("source", this);
	sent.AddInt32("be:value", fValue);
	if (HasTarget())
		return BInvoker::Invoke(&sent);
	// Without a target of its own a control speaks to its window.
	if (Window() == nullptr)
		return B_BAD_HANDLER;
	return BMessenger(Window()).SendMessage(&sent);
}
