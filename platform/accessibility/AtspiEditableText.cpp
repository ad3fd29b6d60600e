// org.a11y.atspi.EditableText: a client's edit of a text control. Every
// edit becomes a new text, typed by the window over the old one, so that it
// takes the path a person's typing takes.
#include <algorithm>

#include "AtspiInterfaces.h"
#include "Utf8Text.h"

namespace platform::accessibility::atspi {

namespace {

bool Edits(const Found& found)
{
	return found.node != nullptr && found.node->hasText && found.node->editable;
}

// Asks the window for the new text; the reply says whether it was asked.
// The node is one that Edits(): WithNode() made sure of it.
int EditTo(sd_bus_message* m, const Found& found, const std::string& text)
{
	const Node& node = *found.node;
	bool asked = (node.states & StateBit(kStateSensitive)) != 0 &&
	             accessibility::SetText(*found.tree, node, text);
	return sd_bus_reply_method_return(m, "b", asked);
}

int SetTextContents(sd_bus_message* m, void* userdata, sd_bus_error* error)
{
	return WithNode<Edits>(m, userdata, error, [&](AtspiObjects&, const Found& found) {
		const char* text = nullptr;
		int result = sd_bus_message_read(m, "s", &text);
		if (result < 0)
			return result;
		return EditTo(m, found, text);
	});
}

int InsertText(sd_bus_message* m, void* userdata, sd_bus_error* error)
{
	return WithNode<Edits>(m, userdata, error, [&](AtspiObjects&, const Found& found) {
		int32 position = 0;
		const char* text = nullptr;
		int32 length = 0;
		int result = sd_bus_message_read(m, "isi", &position, &text, &length);
		if (result < 0)
			return result;
		std::string inserted = Substring(text, 0, length < 0 ? -1 : length);
		std::string now = found.node->text;
		now.insert(ByteOffset(now, std::clamp(position, 0, CharCount(now))), inserted);
		return EditTo(m, found, now);
	});
}

int DeleteText(sd_bus_message* m, void* userdata, sd_bus_error* error)
{
	return WithNode<Edits>(m, userdata, error, [&](AtspiObjects&, const Found& found) {
		int32 start = 0;
		int32 end = 0;
		int result = sd_bus_message_read(m, "ii", &start, &end);
		if (result < 0)
			return result;
		std::string now = found.node->text;
		int32 count = CharCount(now);
		start = std::clamp(start, 0, count);
		end = std::clamp(end < 0 ? count : end, start, count);
		size_t from = ByteOffset(now, start);
		now.erase(from, ByteOffset(now, end) - from);
		return EditTo(m, found, now);
	});
}

int CopyText(sd_bus_message* m, void*, sd_bus_error*)
{
	return sd_bus_reply_method_return(m, nullptr);
}

// The clipboard is the person's: cutting and pasting are refused.
int Refuse(sd_bus_message* m, void* userdata, sd_bus_error* error)
{
	return WithNode<Edits>(m, userdata, error,
	    [&](AtspiObjects&, const Found&) { return sd_bus_reply_method_return(m, "b", false); });
}

const sd_bus_vtable kTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("SetTextContents", "s", "b", SetTextContents, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("InsertText", "isi", "b", InsertText, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("CopyText", "ii", "", CopyText, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("CutText", "ii", "b", Refuse, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("DeleteText", "ii", "b", DeleteText, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("PasteText", "i", "b", Refuse, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

} // namespace

const Interface kEditableText = {"org.a11y.atspi.EditableText", kTable, Edits, FindObject<Edits>};

} // namespace platform::accessibility::atspi
