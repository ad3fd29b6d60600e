// A push button. A click (press and release inside), or Space or Enter on
// the focused button, sends its message; the default button also answers
// Enter anywhere in its window.
#pragma once

#include <Control.h>

class BButton : public BControl {
public:
	BButton(BRect frame, const char* name, const char* label, BMessage* message,
	    uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
	    uint32 flags = B_WILL_DRAW | B_NAVIGABLE);
	~BButton() override;

	void Draw(BRect updateRect) override;
	void MouseDown(BPoint where) override;
	void MouseUp(BPoint where) override;
	void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage) override;
	void KeyDown(const char* bytes, int32 numBytes) override;
	void AttachedToWindow() override;

	virtual void MakeDefault(bool isDefault);
	bool IsDefault() const;

	// Presses the button as a click would (nothing when disabled).
	void _Press();

private:
	bool fWantsDefault = false;
};
