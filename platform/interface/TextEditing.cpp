#include "TextEditing.h"

#include <cstring>

#include <InterfaceDefs.h>

namespace platform {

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
	int32 length = static_cast<int32>(strnlen(text, static_cast<size_t>(maxBytes) + 1));
	if (length <= maxBytes)
		return BString(text);
	BString cut(text, maxBytes);
	// Do not leave half a character at the end.
	int32 end = cut.Length();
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
	if (caret < 0 || caret > text.Length())
		caret = text.Length();
	uint8 key = static_cast<uint8>(bytes[0]);
	switch (key) {
		case B_ENTER:
			if (!multiLine)
				return EditResult::kEnter;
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
	if (length == 0 || length != numBytes)
		return EditResult::kIgnored;
	if (text.Length() + length > maxBytes)
		return EditResult::kIgnored;
	BString inserted(bytes, length);
	text.Insert(inserted.String(), caret);
	caret += length;
	return EditResult::kChanged;
}

} // namespace platform
