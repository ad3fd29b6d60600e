// Editing one text by keys, shared by the text control and the text view:
// a caret that is a byte offset at a character boundary of UTF-8 text.
#pragma once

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

} // namespace platform
