// A label and a one-line text field.
//
// The field is edited as desktop users expect. Focus that arrives by the
// keyboard (Tab) or from the program selects all the text, so that typing
// replaces it; a click puts the caret at the click, a drag selects, a
// double click selects a word and a triple click everything. Shift with
// Left, Right, Home and End extends the selection, Ctrl+A selects all,
// Ctrl+Left / Ctrl+Right move by words; typing, Backspace and Delete
// replace the selection. Ctrl+C, Ctrl+X and Ctrl+V copy, cut and paste
// through the desktop's clipboard; selected text is offered as the primary
// selection, which a middle click pastes at the pointer. Text wider than
// the field scrolls sideways to keep the caret in view.
//
// Each change of the text by the user sends the modification message; the
// control's own message is sent on commit: Enter, or losing the focus after
// a change. SetText() sends nothing. The label takes the room left of the
// divider.
#pragma once

#include <Control.h>
#include <String.h>

namespace platform {
class TextControlPrivate;
} // namespace platform

class BTextControl : public BControl {
public:
	BTextControl(BRect frame, const char* name, const char* label, const char* text,
	    BMessage* message, uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
	    uint32 flags = B_WILL_DRAW | B_NAVIGABLE);
	~BTextControl() override;

	void Draw(BRect updateRect) override;
	void MouseDown(BPoint where) override;
	void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage) override;
	void MouseUp(BPoint where) override;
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

	// The selection, byte offsets into Text(); start == end when nothing
	// is selected and the caret is there.
	void GetSelection(int32* start, int32* end) const;

private:
	// The platform's own pieces read the caret through it (a private
	// header).
	friend class platform::TextControlPrivate;

	void _Commit();
	void _Changed();
	BRect _TextFrame() const;
	int32 _OffsetAt(float x) const;
	void _ScrollToCaret();
	void _Selected();
	void _DoClipboard(int32 action);
	void _Paste(int32 kind, bool atSelection);

	BString fText;
	BMessage* fModificationMessage = nullptr;
	float fDivider = 0;
	alignment fLabelAlignment = B_ALIGN_LEFT;
	alignment fTextAlignment = B_ALIGN_LEFT;
	// The selection runs from the anchor to the caret.
	int32 fAnchor = 0;
	int32 fCaret = 0;
	float fScroll = 0;
	bool fChangedSinceCommit = false;
	bool fHadFocus = false;
	bool fClickFocus = false;   // the focus comes with a click: no select-all
	bool fSelecting = false;    // a drag with the primary button goes on
	int32 fDragAnchorStart = 0; // the word or line a drag began on
	int32 fDragAnchorEnd = 0;
};
