// A view that the user sets and that reports by a message: the common part
// of check boxes, buttons and text controls.
//
// Every control takes the same steps: it keeps its state (label, value,
// enabled), turns input into a change of state and an Invoke(), and draws
// its state through the shared control look. Without a target set, Invoke()
// sends to the control's window. The message sent carries "when" (int64),
// "source" (pointer: the control) and "be:value" (int32).
#pragma once

#include <Invoker.h>
#include <String.h>
#include <View.h>

enum {
	B_CONTROL_OFF = 0,
	B_CONTROL_ON = 1,
};

class BControl : public BView, public BInvoker {
public:
	BControl(BRect frame, const char* name, const char* label, BMessage* message,
	    uint32 resizingMode, uint32 flags);
	~BControl() override;

	void AttachedToWindow() override;
	void MakeFocus(bool focus = true) override;

	virtual void SetLabel(const char* label);
	const char* Label() const { return fLabel.Length() > 0 ? fLabel.String() : nullptr; }
	// Changes the value and redraws; sends nothing.
	virtual void SetValue(int32 value);
	int32 Value() const { return fValue; }
	// A disabled control ignores clicks and keys and draws dimmed.
	virtual void SetEnabled(bool enabled);
	bool IsEnabled() const { return fEnabled; }

	status_t Invoke(BMessage* message = nullptr) override;

protected:
	// True while the primary button, pressed inside, is held.
	bool IsTracking() const { return fTracking; }
	void SetTracking(bool tracking) { fTracking = tracking; }

private:
	BString fLabel;
	int32 fValue = B_CONTROL_OFF;
	bool fEnabled = true;
	bool fTracking = false;
};
