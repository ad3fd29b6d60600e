/*
 * Edits UTF-8 text by keys, for fields that keep the text and the caret themselves. Offsets count
 * bytes, and the helpers that step by character or word keep them on character boundaries in valid
 * text. EditByKey() works with a bare caret and can take line breaks; EditFieldByKey() adds a
 * selection, word movement and clipboard shortcuts for a single line. The latter makes its changes
 * through ReplaceRange(), which cleans the inserted text and holds it to the byte limit. Nothing
 * here draws or reaches the clipboard: the result and the action tell the caller what is left to
 * do.
 */
#include "TextEditing.h"

#include <cstring>

#include <InterfaceDefs.h>

namespace platform {

// Returns the size of the character at the start of the text, or 0 if it is malformed or cut
// short.
int32 Utf8CharLength(const char* text, int32 length)
{
	if (text == nullptr || length <= 0)
		return 0;
	uint8 first = static_cast<uint8>(text[0]);
	int32 size;
	uint32 minimum;
	if (first < 0x80)
		return 1;
	else if ((first & 0xe0) == 0xc0) {
		size = 2;
		minimum = 0x80;
	} else if ((first & 0xf0) == 0xe0) {
		size = 3;
		minimum = 0x800;
	} else if ((first & 0xf8) == 0xf0) {
		size = 4;
		minimum = 0x10000;
	} else
		return 0;
	if (length < size)
		return 0;
	// The shift leaves just the payload bits of the first byte. For 0xC3 0xA9, 0xC3 & 0x1f is 3,
	// and 3 << 6 | 0x29 gives 0xE9. The pair 0xC0 0x80 decodes to 0, below the minimum of 0x80,
	// and is refused.
	uint32 code = first & (0x7f >> size);
	for (int32 i = 1; i < size; i++) {
		uint8 next = static_cast<uint8>(text[i]);
		if ((next & 0xc0) != 0x80)
			return 0;
		code = code << 6 | (next & 0x3f);
	}
	// Overlong forms, surrogates and values beyond Unicode are not text.
	if (code < minimum || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
		return 0;
	return size;
}

int32 PreviousCharStart(const BString& text, int32 offset)
{
	if (offset <= 0)
		return 0;
	if (offset > text.Length())
		offset = text.Length();
	// Steps back over continuation bytes (10xxxxxx) to the byte that begins the character: in
	// "aé", offset 3 leads to 1.
	int32 position = offset - 1;
	while (position > 0 && (static_cast<uint8>(text[position]) & 0xc0) == 0x80)
		position--;
	return position;
}

int32 NextCharStart(const BString& text, int32 offset)
{
	int32 length = text.Length();
	if (offset >= length)
		return length;
	int32 position = offset + 1;
	while (position < length && (static_cast<uint8>(text[position]) & 0xc0) == 0x80)
		position++;
	return position;
}

BString LimitText(const char* text, int32 maxBytes)
{
	if (text == nullptr)
		return BString();
	// Looks at no more than one byte past the limit, which is enough to know that the text is too
	// long.
	int32 length = static_cast<int32>(strnlen(text, static_cast<size_t>(maxBytes) + 1));
	if (length <= maxBytes)
		return BString(text);
	BString cut(text, maxBytes);
	// Do not leave half a character at the end.
	int32 end = cut.Length();
	// Checks whether the last character survived the cut. "aé" limited to 2 bytes leaves 0x61
	// 0xC3; the lone 0xC3 has length 0, not 1, so the text becomes "a".
	int32 start = PreviousCharStart(cut, end);
	if (Utf8CharLength(cut.String() + start, end - start) != end - start)
		cut.Truncate(start);
	return cut;
}

EditResult EditByKey(
    BString& text, int32& caret, const char* bytes, int32 numBytes, int32 maxBytes, bool multiLine)
{
	if (bytes == nullptr || numBytes <= 0)
		return EditResult::kIgnored;
	// A caret outside the text counts as one at its end.
	if (caret < 0 || caret > text.Length())
		caret = text.Length();
	uint8 key = static_cast<uint8>(bytes[0]);
	switch (key) {
		case B_ENTER:
			if (!multiLine)
				return EditResult::kEnter;
			// In a multi-line text, Enter goes on to be inserted like a character.
			break;
		case B_BACKSPACE: {
			if (caret == 0)
				return EditResult::kIgnored;
			int32 start = PreviousCharStart(text, caret);
			text.Remove(start, caret - start);
			caret = start;
			return EditResult::kChanged;
		}
		case B_DELETE: {
			if (caret >= text.Length())
				return EditResult::kIgnored;
			int32 end = NextCharStart(text, caret);
			text.Remove(caret, end - caret);
			return EditResult::kChanged;
		}
		case B_LEFT_ARROW:
		case B_RIGHT_ARROW:
		case B_HOME:
		case B_END: {
			int32 old = caret;
			if (key == B_LEFT_ARROW)
				caret = PreviousCharStart(text, caret);
			else if (key == B_RIGHT_ARROW)
				caret = NextCharStart(text, caret);
			else
				caret = key == B_HOME ? 0 : text.Length();
			return caret != old ? EditResult::kMoved : EditResult::kIgnored;
		}
		default:
			break;
	}
	// Other control codes are keys without text.
	if (key < 0x20 && key != B_ENTER)
		return EditResult::kIgnored;
	int32 length = Utf8CharLength(bytes, numBytes);
	// A key must bring exactly one whole character; longer or broken input changes nothing.
	if (length == 0 || length != numBytes)
		return EditResult::kIgnored;
	if (text.Length() + length > maxBytes)
		return EditResult::kIgnored;
	BString inserted(bytes, length);
	text.Insert(inserted.String(), caret);
	caret += length;
	return EditResult::kChanged;
}

namespace {

bool IsWordByte(char c)
{
	uint8 byte = static_cast<uint8>(c);
	// Every byte of a non-ASCII character counts as part of a word, so accented letters do not
	// split one.
	return byte >= 0x80 || (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') ||
	       (byte >= 'A' && byte <= 'Z') || byte == '_';
}

// Text fit for a one-line field: line breaks and tabs become spaces, other
// control characters and broken UTF-8 go.
BString OneLine(const char* text)
{
	BString clean;
	int32 length = static_cast<int32>(strlen(text));
	for (int32 i = 0; i < length;) {
		uint8 byte = static_cast<uint8>(text[i]);
		if (byte == '\n' || byte == '\r' || byte == '\t') {
			clean += " ";
			i++;
			continue;
		}
		int32 size = Utf8CharLength(text + i, length - i);
		if (size == 0 || byte < 0x20 || byte == 0x7f) {
			// A broken byte is skipped alone, so that reading resumes at the next byte, which may
			// begin a valid character.
			i += size == 0 ? 1 : size;
			continue;
		}
		clean.Append(text + i, size);
		i += size;
	}
	return clean;
}

} // namespace

TextRange WordAt(const BString& text, int32 offset)
{
	int32 length = text.Length();
	offset = std::clamp<int32>(offset, 0, length);
	if (length == 0)
		return TextRange{};
	// A click past the last character means the last one.
	if (offset == length)
		offset = PreviousCharStart(text, length);
	// A character outside words is selected alone. In "foo, bar", offset 3 selects just the comma,
	// while 5 to 8 select "bar".
	if (!IsWordByte(text[offset]))
		return TextRange{offset, NextCharStart(text, offset)};
	int32 start = offset;
	while (start > 0 && IsWordByte(text[start - 1]))
		start--;
	int32 end = offset;
	while (end < length && IsWordByte(text[end]))
		end++;
	// Never end inside a character.
	while (end < length && (static_cast<uint8>(text[end]) & 0xc0) == 0x80)
		end++;
	return TextRange{start, end};
}

int32 PreviousWordStart(const BString& text, int32 offset)
{
	int32 position = std::clamp<int32>(offset, 0, text.Length());
	// Skips separators first, then the word before them: in "foo, bar", offset 5 leads to 0.
	while (position > 0 && !IsWordByte(text[position - 1]))
		position--;
	while (position > 0 && IsWordByte(text[position - 1]))
		position--;
	// One character forward and one back leaves a character start where it is and moves an offset
	// inside a character to its start.
	return PreviousCharStart(text, NextCharStart(text, position));
}

int32 NextWordEnd(const BString& text, int32 offset)
{
	int32 length = text.Length();
	// The mirror image of PreviousWordStart(): in "foo, bar", offset 3 passes the comma and the
	// space and ends at 8.
	int32 position = std::clamp<int32>(offset, 0, length);
	while (position < length && !IsWordByte(text[position]))
		position++;
	while (position < length && IsWordByte(text[position]))
		position++;
	while (position < length && (static_cast<uint8>(text[position]) & 0xc0) == 0x80)
		position++;
	return position;
}

bool ReplaceRange(BString& text, TextRange& range, const char* inserted, int32 maxBytes)
{
	int32 start = std::clamp<int32>(range.Start(), 0, text.Length());
	int32 end = std::clamp<int32>(range.End(), start, text.Length());
	BString clean = OneLine(inserted != nullptr ? inserted : "");
	// The range's own bytes count as free. With a limit of 10, a text of 8 and a range of 3, there
	// is room for 10 - (8 - 3) = 5 bytes; what exceeds that is cut at a character boundary.
	int32 room = maxBytes - (text.Length() - (end - start));
	if (room < 0)
		room = 0;
	BString fitting = LimitText(clean.String(), room);
	// With a range that is not empty the call goes on even if nothing is inserted, which is how a
	// selection is deleted.
	if (end == start && fitting.IsEmpty())
		return false;
	text.Remove(start, end - start);
	text.Insert(fitting.String(), start);
	range.CollapseTo(start + fitting.Length());
	return true;
}

EditResult EditFieldByKey(BString& text, TextRange& range, const char* bytes, int32 numBytes,
    uint32 modifiers, int32 maxBytes, ClipboardAction* action)
{
	*action = ClipboardAction::kNone;
	if (bytes == nullptr || numBytes <= 0)
		return EditResult::kIgnored;
	range.anchor = std::clamp<int32>(range.anchor, 0, text.Length());
	range.caret = std::clamp<int32>(range.caret, 0, text.Length());
	const bool shift = (modifiers & B_SHIFT_KEY) != 0;
	const bool control = (modifiers & B_CONTROL_KEY) != 0;
	// Taken after the clamping, so that correcting a stale offset does not count as a move.
	const TextRange before = range;
	auto moved = [&] {
		return range.anchor != before.anchor || range.caret != before.caret ? EditResult::kMoved
		                                                                    : EditResult::kIgnored;
	};
	uint8 key = static_cast<uint8>(bytes[0]);
	switch (key) {
		case B_ENTER:
			return EditResult::kEnter;
		case B_BACKSPACE:
		case B_DELETE: {
			TextRange target = range;
			if (target.IsEmpty()) {
				// Without a selection, the range grows over the neighbouring character: Backspace
				// at 2 in "abc" removes 1 to 2 and leaves the caret at 1. At the end of the text
				// where no neighbour exists it stays empty and the key is ignored.
				target.anchor = key == B_BACKSPACE ? PreviousCharStart(text, range.caret)
				                                   : NextCharStart(text, range.caret);
			}
			if (target.IsEmpty())
				return EditResult::kIgnored;
			ReplaceRange(text, target, "", maxBytes);
			range = target;
			return EditResult::kChanged;
		}
		case B_LEFT_ARROW:
		case B_RIGHT_ARROW: {
			bool left = key == B_LEFT_ARROW;
			int32 to;
			// With 2 to 5 selected, plain Left goes to 2 and plain Right to 5, without a further
			// step.
			if (!shift && !control && !range.IsEmpty())
				to = left ? range.Start() : range.End(); // a selection collapses first
			else if (control)
				to = left ? PreviousWordStart(text, range.caret) : NextWordEnd(text, range.caret);
			else
				to = left ? PreviousCharStart(text, range.caret) : NextCharStart(text, range.caret);
			range.caret = to;
			// With Shift the anchor stays behind, which makes or extends the selection.
			if (!shift)
				range.anchor = to;
			return moved();
		}
		case B_HOME:
		case B_END:
			range.caret = key == B_HOME ? 0 : text.Length();
			if (!shift)
				range.anchor = range.caret;
			return moved();
		default:
			break;
	}
	// Comes before the insertion below, or Control with a letter would type that letter.
	if (control) {
		switch (key) {
			case 'a':
			case 'A':
				range.anchor = 0;
				range.caret = text.Length();
				return moved();
			case 'c':
			case 'C':
				*action = ClipboardAction::kCopy;
				break;
			case 'x':
			case 'X':
				*action = ClipboardAction::kCut;
				break;
			case 'v':
			case 'V':
				*action = ClipboardAction::kPaste;
				break;
		}
		// Other Control keys are commands this field does not have, not text.
		return EditResult::kIgnored;
	}
	if (key < 0x20)
		return EditResult::kIgnored;
	int32 length = Utf8CharLength(bytes, numBytes);
	if (length == 0 || length != numBytes)
		return EditResult::kIgnored;
	// A character that does not fit leaves the text and the selection alone.
	if (text.Length() - (range.End() - range.Start()) + length > maxBytes)
		return EditResult::kIgnored;
	// Without the size check above, ReplaceRange() would delete the selection and then find no
	// room for the character.
	BString typed(bytes, length);
	return ReplaceRange(text, range, typed.String(), maxBytes) ? EditResult::kChanged
	                                                           : EditResult::kIgnored;
}

} // namespace platform
