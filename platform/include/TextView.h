// A block of text, wrapped at the words to the width of its text rectangle
// and broken at each newline. It can be made editable (keys change the
// text) and selectable; by default it is both.
#pragma once

#include <vector>

#include <String.h>
#include <View.h>

class BTextView : public BView {
public:
	// `textRect` is in the view's own coordinates.
	BTextView(BRect frame, const char* name, BRect textRect, uint32 resizingMode, uint32 flags);
	~BTextView() override;

	void Draw(BRect updateRect) override;
	void MouseDown(BPoint where) override;
	void KeyDown(const char* bytes, int32 numBytes) override;
	void MakeFocus(bool focus = true) override;

	void SetText(const char* text);
	const char* Text() const { return fText.String(); }
	int32 TextLength() const { return fText.Length(); }
	void Insert(const char* text);
	void SetTextRect(BRect rect);
	BRect TextRect() const { return fTextRect; }
	void MakeEditable(bool editable = true);
	bool IsEditable() const { return fEditable; }
	void MakeSelectable(bool selectable = true);
	bool IsSelectable() const { return fSelectable; }
	void SetWordWrap(bool wrap);
	bool DoesWordWrap() const { return fWordWrap; }
	void SetAlignment(alignment flag);
	alignment Alignment() const { return fAlignment; }
	void SetMaxBytes(int32 max);
	int32 MaxBytes() const { return fMaxBytes; }

	// The text laid out in lines for the text rectangle's width.
	int32 CountLines() const;
	float LineHeight() const;
	// Height that all lines take.
	float TextHeight() const;

	static constexpr int32 kDefaultMaxBytes = 1 << 20;

private:
	std::vector<BString> _Lines() const;

	BString fText;
	BRect fTextRect;
	bool fEditable = true;
	bool fSelectable = true;
	bool fWordWrap = true;
	alignment fAlignment = B_ALIGN_LEFT;
	int32 fMaxBytes = kDefaultMaxBytes;
	int32 fCaret = 0;
};
