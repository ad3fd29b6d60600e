// Editing one text by keys, shared by the text control and the text view:
// a caret that is a byte offset at a character boundary of UTF-8 text. A
// one-line field also has a selection, from an anchor to the caret, which
// keys, typing and the clipboard work on.
#pragma once

#include <algorithm>

#include <String.h>
#include <SupportDefs.h>

namespace platform {

enum class EditResult {
	kIgnored, // the key means nothing to the text
	kMoved,   // the caret moved
	kChanged, // the text changed
	kEnter,   // Enter, which the caller acts on
};

// The byte length of the well-formed UTF-8 character at text[0, length),
// or 0 if it is not one.
int32 Utf8CharLength(const char* text, int32 length);
// The start of the character before / after `offset`.
int32 PreviousCharStart(const BString& text, int32 offset);
int32 NextCharStart(const BString& text, int32 offset);
// `text` cut to at most `maxBytes` at a character boundary.
BString LimitText(const char* text, int32 maxBytes);

// Applies one key (the "bytes" of a B_KEY_DOWN) to `text` at `caret`.
// Characters are inserted unless the text would exceed `maxBytes`; a
// newline is inserted only when `multiLine`, else it is Enter.
EditResult EditByKey(
    BString& text, int32& caret, const char* bytes, int32 numBytes, int32 maxBytes, bool multiLine);

// A selection in a text: from the anchor (where it began) to the caret
// (where it ends and the caret shows); empty when they meet.
struct TextRange {
	int32 anchor = 0;
	int32 caret = 0;

	int32 Start() const { return std::min(anchor, caret); }
	int32 End() const { return std::max(anchor, caret); }
	bool IsEmpty() const { return anchor == caret; }
	void CollapseTo(int32 offset) { anchor = caret = offset; }
};

// What a key asks of the clipboard, which the field then does.
enum class ClipboardAction {
	kNone,
	kCopy,
	kCut,
	kPaste,
};

// Applies one key to a one-line field with a selection. `modifiers` are the
// key's (B_SHIFT_KEY extends the selection, B_CONTROL_KEY makes a letter a
// command: A selects all, C copies, X cuts, V pastes, and Left / Right move
// by words). Typing and Backspace / Delete replace a selection. Clipboard
// commands change nothing themselves: they come back in `action`.
EditResult EditFieldByKey(BString& text, TextRange& range, const char* bytes, int32 numBytes,
    uint32 modifiers, int32 maxBytes, ClipboardAction* action);

// Replaces the selection with `inserted`, cut to what `maxBytes` leaves room
// for; the caret ends after it. A one-line field turns line breaks and tabs
// into spaces and drops other control characters. True when the text
// changed.
bool ReplaceRange(BString& text, TextRange& range, const char* inserted, int32 maxBytes);

// The word around `offset`: letters, digits and every non-ASCII character
// are word characters; elsewhere it is the one character at `offset`.
TextRange WordAt(const BString& text, int32 offset);
// Where Ctrl+Left / Ctrl+Right go from `offset`.
int32 PreviousWordStart(const BString& text, int32 offset);
int32 NextWordEnd(const BString& text, int32 offset);

} // namespace platform
