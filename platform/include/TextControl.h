// A label and a one-line text field.
//
// The field takes the focus on a click and is edited by keys: characters
// are inserted at the caret, Backspace and Delete remove one character,
// Left, Right, Home and End move the caret. Each change of the text by the
// user sends the modification message; the control's own message is sent
// on commit: Enter, or losing the focus after a change. SetText() sends
// nothing. The label takes the room left of the divider.
#pragma once

#include <Control.h>
#include <String.h>

class BTextControl : public BControl {
public:
	BTextControl(BRect frame, const char* name, const char* label, const char* text,
	    BMessage* message, uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
	    uint32 flags = B_WILL_DRAW | B_NAVIGABLE);
	~BTextControl() override;

	void Draw(BRect updateRect) override;
	void MouseDown(BPoint where) override;
	void KeyDown(const char* bytes, int32 numBytes) override;
	void MakeFocus(bool focus = true) override;
	void SetEnabled(bool enabled) override;

	virtual void SetText(const char* text);
	const char* Text() const { return fText.String(); }
	int32 TextLength() const { return fText.Length(); }

	// Takes ownership of `message` (null: none).
	virtual void SetModificationMessage(BMessage* message);
	BMessage* ModificationMessage() const { return fModificationMessage; }

	virtual void SetDivider(float position);
	float Divider() const { return fDivider; }
	virtual void SetAlignment(alignment label, alignment text);
	void GetAlignment(alignment* label, alignment* text) const;

	// The longest text the field holds, in bytes.
	static constexpr int32 kMaxBytes = 1024;

	// The caret's place, a byte offset into Text().
	int32 _Caret() const { return fCaret; }

private:
	void _Commit();
	void _Changed();
	BRect _TextFrame() const;

	BString fText;
	BMessage* fModificationMessage = nullptr;
	float fDivider = 0;
	alignment fLabelAlignment = B_ALIGN_LEFT;
	alignment fTextAlignment = B_ALIGN_LEFT;
	int32 fCaret = 0;
	bool fChangedSinceCommit = false;
	bool fHadFocus = false;
};
