// org.a11y.atspi.Text: a text control's text, caret and selection, in
// characters, read from the window's last tree.
#include <algorithm>

#include "AtspiInterfaces.h"
#include "Utf8Text.h"

namespace platform::accessibility::atspi {

namespace {

// Text boundaries a client may ask for.
enum Boundary : uint32 {
	kChar = 0,
	kWordStart = 1,
	kWordEnd = 2,
};

// The test given to both WithNode and FindObject in this file, so the handlers that use it may
// read `node` without a null check. The root has no node and therefore no text.
bool HasText(const Found& found)
{
	return found.node != nullptr && found.node->hasText;
}

// Counts characters, not bytes, as do the other numbers sent to clients here; "é" in UTF-8 counts
// as 1.
int GetCharacterCount(sd_bus*, const char* path, const char*, const char*, sd_bus_message* reply,
    void* userdata, sd_bus_error* error)
{
	return WithNode<HasText>(path, userdata, error, [&](AtspiObjects&, const Found& found) {
		return sd_bus_message_append(reply, "i", CharCount(found.node->text));
	});
}

int GetCaretOffset(sd_bus*, const char* path, const char*, const char*, sd_bus_message* reply,
    void* userdata, sd_bus_error* error)
{
	return WithNode<HasText>(path, userdata, error, [&](AtspiObjects&, const Found& found) {
		// The node's caret is a position in the stored text; CharOffset turns it into the
		// character offset that clients use.
		return sd_bus_message_append(reply, "i", CharOffset(found.node->text, found.node->caret));
	});
}

int GetText(sd_bus_message* m, void* userdata, sd_bus_error* error)
{
	return WithNode<HasText>(m, userdata, error, [&](AtspiObjects&, const Found& found) {
		int32 start = 0;
		int32 end = -1;
		// The arguments are read inside the callback, and a failed read returns its error code
		// without a reply being built.
		int result = sd_bus_message_read(m, "ii", &start, &end);
		if (result < 0)
			return result;
		return sd_bus_reply_method_return(m, "s", Substring(found.node->text, start, end).c_str());
	});
}

// The piece of text around `offset` for a boundary: a character, a word,
// or (for lines, sentences and paragraphs) the whole of a one-line text.
void Around(const std::string& text, int32 offset, uint32 boundary, int32* start, int32* end)
{
	int32 count = CharCount(text);
	// An offset outside the text is moved to the nearest end, so the loops below start in range.
	// At the very end, a character piece is empty.
	offset = std::clamp(offset, 0, count);
	if (boundary == kChar) {
		*start = offset;
		*end = std::min(offset + 1, count);
		return;
	}
	// Both word boundaries give the same piece: a word with the spaces after it. In "one two
	// three", offset 5 gives 4 to 8, "two ". Offset 3, the space itself, gives 0 to 4, "one ".
	if (boundary == kWordStart || boundary == kWordEnd) {
		// Only the plain space separates words; a tab or line break counts as part of a word.
		auto space = [&](int32 at) { return Substring(text, at, at + 1) == " "; };
		*start = offset;
		while (*start > 0 && !space(*start - 1))
			(*start)--;
		*end = offset;
		while (*end < count && !space(*end))
			(*end)++;
		// Taking in the trailing spaces makes the end of this piece the start of the next word,
		// which TextPiece relies on to step forward.
		while (*end < count && space(*end))
			(*end)++;
		return;
	}
	*start = 0;
	*end = count;
}

// The piece at the offset, or the one before it (`shift` -1) or after it (1).
int TextPiece(sd_bus_message* m, void* userdata, sd_bus_error* error, int32 shift)
{
	return WithNode<HasText>(m, userdata, error, [&](AtspiObjects&, const Found& found) {
		const std::string& text = found.node->text;
		int32 offset = 0;
		uint32 boundary = 0;
		int result = sd_bus_message_read(m, "iu", &offset, &boundary);
		if (result < 0)
			return result;
		int32 start = 0;
		int32 end = 0;
		// The piece at the offset is found first, and its edges then lead to the neighbour. In
		// "one two three" with offset 5, the piece is 4 to 8. Before it, Around is asked again at
		// 3 and gives "one "; after it, at 8, it gives "three".
		Around(text, offset, boundary, &start, &end);
		// With nothing before or after, the piece collapses to an empty range at that edge of the
		// text, so the client gets a valid position and no text instead of an error.
		if (shift < 0 && start > 0)
			Around(text, start - 1, boundary, &start, &end);
		else if (shift < 0)
			end = start;
		else if (shift > 0 && end < CharCount(text))
			Around(text, end, boundary, &start, &end);
		else if (shift > 0)
			start = end;
		return sd_bus_reply_method_return(
		    m, "sii", Substring(text, start, end).c_str(), start, end);
	});
}

int GetTextAtOffset(sd_bus_message* m, void* userdata, sd_bus_error* error)
{
	return TextPiece(m, userdata, error, 0);
}

int GetTextBeforeOffset(sd_bus_message* m, void* userdata, sd_bus_error* error)
{
	return TextPiece(m, userdata, error, -1);
}

int GetTextAfterOffset(sd_bus_message* m, void* userdata, sd_bus_error* error)
{
	return TextPiece(m, userdata, error, 1);
}

// The code point of a UTF-8 character.
int32 CodePoint(const std::string& character)
{
	if (character.empty())
		return 0;
	auto lead = static_cast<unsigned char>(character[0]);
	// The lead byte tells how many bytes follow, and the shifted mask strips its length bits. For
	// the euro sign, bytes e2 82 ac, two follow and the mask is 0x0f: 2, then 2 * 64 + 2 = 130,
	// then 130 * 64 + 44 = 8364, which is U+20AC.
	int extra = lead >= 0xf0 ? 3 : lead >= 0xe0 ? 2 : lead >= 0xc0 ? 1 : 0;
	int32 code = extra == 0 ? lead : lead & (0x3f >> extra);
	for (size_t i = 1; i < character.size(); i++)
		code = (code << 6) | (static_cast<unsigned char>(character[i]) & 0x3f);
	return code;
}

int GetCharacterAtOffset(sd_bus_message* m, void* userdata, sd_bus_error* error)
{
	return WithNode<HasText>(m, userdata, error, [&](AtspiObjects&, const Found& found) {
		int32 offset = 0;
		int result = sd_bus_message_read(m, "i", &offset);
		if (result < 0)
			return result;
		// Outside the text there is no character (and no offset after it).
		const std::string& text = found.node->text;
		if (offset < 0 || offset >= CharCount(text))
			return sd_bus_reply_method_return(m, "i", 0);
		return sd_bus_reply_method_return(m, "i", CodePoint(Substring(text, offset, offset + 1)));
	});
}

// A node holds one selection at most, and equal ends mean that nothing is selected.
int GetNSelections(sd_bus_message* m, void* userdata, sd_bus_error* error)
{
	return WithNode<HasText>(m, userdata, error, [&](AtspiObjects&, const Found& found) {
		const Node& node = *found.node;
		return sd_bus_reply_method_return(m, "i", node.selectionStart != node.selectionEnd ? 1 : 0);
	});
}

// The selection number the client sends is not read, since there is only one. Without a selection
// both offsets come out the same.
int GetSelection(sd_bus_message* m, void* userdata, sd_bus_error* error)
{
	return WithNode<HasText>(m, userdata, error, [&](AtspiObjects&, const Found& found) {
		const Node& node = *found.node;
		// The stored ends may be in either order, as when text is selected backwards, so they are
		// sorted before they are converted.
		int32 start = CharOffset(node.text, std::min(node.selectionStart, node.selectionEnd));
		int32 end = CharOffset(node.text, std::max(node.selectionStart, node.selectionEnd));
		return sd_bus_reply_method_return(m, "ii", start, end);
	});
}

// Answers with an empty dictionary; it serves both GetDefaultAttributes and
// GetDefaultAttributeSet.
int NoAttributes(sd_bus_message* m, void* userdata, sd_bus_error* error)
{
	return WithNode<HasText>(m, userdata, error,
	    [&](AtspiObjects&, const Found&) { return sd_bus_reply_method_return(m, "a{ss}", 0); });
}

// With no attributes to tell apart, the whole text is a single run from 0 to its character count,
// whatever offset is asked about. GetAttributes shares this answer.
int GetAttributeRun(sd_bus_message* m, void* userdata, sd_bus_error* error)
{
	return WithNode<HasText>(m, userdata, error, [&](AtspiObjects&, const Found& found) {
		return sd_bus_reply_method_return(m, "a{ss}ii", 0, 0, CharCount(found.node->text));
	});
}

int GetAttributeValue(sd_bus_message* m, void*, sd_bus_error*)
{
	return sd_bus_reply_method_return(m, "s", "");
}

// Characters are placed within the whole control: good enough to follow
// the caret with a magnifier.
int GetCharacterExtents(sd_bus_message* m, void* userdata, sd_bus_error* error)
{
	return WithNode<HasText>(m, userdata, error, [&](AtspiObjects&, const Found& found) {
		int32 offset = 0;
		uint32 coordType = 0;
		// The offset does not affect the answer, but message arguments are read in order, so it
		// has to be taken before the coordinate type.
		int result = sd_bus_message_read(m, "iu", &offset, &coordType);
		if (result < 0)
			return result;
		return ReplyExtents(m, "iiii", Extents(found, coordType));
	});
}

// The range is read only to reach the coordinate type; the answer is the control's rectangle, as
// for a single character.
int GetRangeExtents(sd_bus_message* m, void* userdata, sd_bus_error* error)
{
	return WithNode<HasText>(m, userdata, error, [&](AtspiObjects&, const Found& found) {
		int32 start = 0;
		int32 end = 0;
		uint32 coordType = 0;
		int result = sd_bus_message_read(m, "iiu", &start, &end, &coordType);
		if (result < 0)
			return result;
		return ReplyExtents(m, "iiii", Extents(found, coordType));
	});
}

// Answers -1, no character, for any point. This agrees with the extents above, which do not tell
// one character's place from another's.
int GetOffsetAtPoint(sd_bus_message* m, void*, sd_bus_error*)
{
	return sd_bus_reply_method_return(m, "i", -1);
}

// The caret and the selection follow the person's input, not the client.
int Refuse(sd_bus_message* m, void* userdata, sd_bus_error* error)
{
	return WithNode<HasText>(m, userdata, error,
	    [&](AtspiObjects&, const Found&) { return sd_bus_reply_method_return(m, "b", false); });
}

// sd-bus reads this table for as long as the interface is registered, so it must be static. The
// signatures have to agree with what each handler reads and appends, since the compiler does not
// check them. The unprivileged flag lets callers without special rights use a method.
const sd_bus_vtable kTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("CharacterCount", "i", GetCharacterCount, 0, 0),
    SD_BUS_PROPERTY("CaretOffset", "i", GetCaretOffset, 0, 0),
    SD_BUS_METHOD("GetStringAtOffset", "iu", "sii", GetTextAtOffset, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetText", "ii", "s", GetText, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SetCaretOffset", "i", "b", Refuse, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD(
        "GetTextBeforeOffset", "iu", "sii", GetTextBeforeOffset, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetTextAtOffset", "iu", "sii", GetTextAtOffset, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD(
        "GetTextAfterOffset", "iu", "sii", GetTextAfterOffset, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD(
        "GetCharacterAtOffset", "i", "i", GetCharacterAtOffset, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetAttributeValue", "is", "s", GetAttributeValue, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetAttributes", "i", "a{ss}ii", GetAttributeRun, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetDefaultAttributes", "", "a{ss}", NoAttributes, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD(
        "GetCharacterExtents", "iu", "iiii", GetCharacterExtents, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetOffsetAtPoint", "iiu", "i", GetOffsetAtPoint, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetNSelections", "", "i", GetNSelections, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetSelection", "i", "ii", GetSelection, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("AddSelection", "ii", "b", Refuse, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("RemoveSelection", "i", "b", Refuse, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SetSelection", "iii", "b", Refuse, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetRangeExtents", "iiu", "iiii", GetRangeExtents, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetAttributeRun", "ib", "a{ss}ii", GetAttributeRun, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetDefaultAttributeSet", "", "a{ss}", NoAttributes, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

} // namespace

// The one name that leaves this file; HasText both describes which nodes have the interface and
// drives the path lookup.
const Interface kText = {"org.a11y.atspi.Text", kTable, HasText, FindObject<HasText>};

} // namespace platform::accessibility::atspi
