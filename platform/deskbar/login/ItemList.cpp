/*
 * Turns a vector of items into the bytes of the list file and back. FormatItemList writes without
 * checking, so callers filter with IsListableName and IsListablePath first; ParseItemList applies
 * the same two checks to what it reads. Parsing is all or nothing: on any error the items are left
 * empty and `why` is set.
 */
#include "ItemList.h"

#include <cstdlib>
#include <set>

namespace platform::login {

namespace {

constexpr std::string_view kMagic = "bdeskbar-host items ";
constexpr std::string_view kVersion = "1";
constexpr std::string_view kEnd = "end";

bool HasNoControls(std::string_view text)
{
	for (char c : text) {
		// Where char is signed, UTF-8 bytes from 0x80 up are negative and would count as below
		// 0x20 without the cast.
		unsigned char byte = static_cast<unsigned char>(c);
		if (byte < 0x20 || byte == 0x7f)
			return false;
	}
	return true;
}

// The next line of `bytes` from `*at`, without its newline; false when no
// newline ends it.
bool NextLine(std::string_view bytes, size_t* at, std::string_view* line)
{
	size_t newline = bytes.find('\n', *at);
	if (newline == std::string_view::npos)
		return false;
	*line = bytes.substr(*at, newline - *at);
	*at = newline + 1;
	return true;
}

status_t Bad(std::string* why, const std::string& text)
{
	*why = text;
	return B_BAD_DATA;
}

} // namespace

bool IsListableName(std::string_view name)
{
	return !name.empty() && name.size() <= kMaxNameLength && HasNoControls(name);
}

bool IsListablePath(std::string_view path)
{
	return !path.empty() && path.size() <= kMaxPathLength && HasNoControls(path);
}

std::string FormatItemList(const std::vector<ListedItem>& items)
{
	std::string bytes;
	bytes.append(kMagic).append(kVersion).append("\n");
	// A name with a tab or newline would shift the fields here. One item "clock" at /x/c.so gives
	// the header, "clock<TAB>/x/c.so" and "end".
	for (const ListedItem& item : items)
		bytes.append(item.name).append("\t").append(item.path).append("\n");
	bytes.append(kEnd).append("\n");
	return bytes;
}

status_t ParseItemList(std::string_view bytes, std::vector<ListedItem>* items, std::string* why)
{
	items->clear();
	if (bytes.empty())
		return Bad(why, "it is empty");
	size_t at = 0;
	std::string_view line;
	// A file cut off inside the magic, such as "bdesk", is told apart from a file of another kind.
	if (bytes.size() < kMagic.size() && kMagic.substr(0, bytes.size()) == bytes)
		return Bad(why, "it is truncated");
	if (bytes.compare(0, kMagic.size(), kMagic) != 0)
		return Bad(why, "it is not a list of tray items");
	if (!NextLine(bytes, &at, &line))
		return Bad(why, "it is truncated");
	std::string_view version = line.substr(kMagic.size());
	if (version != kVersion) {
		// The version goes into a log line, so it is cut to 16 bytes and replaced when it holds
		// control characters.
		std::string shown(version.substr(0, 16));
		if (!HasNoControls(shown) || shown.empty())
			shown = "?";
		return Bad(why, "it is of another version (" + shown + ")");
	}
	// The views point into `bytes`, which outlives the set.
	std::set<std::string_view> names;
	for (;;) {
		if (!NextLine(bytes, &at, &line)) {
			items->clear();
			return Bad(why, "it is truncated");
		}
		// An item named "end" is no problem, because its line goes on with a tab.
		if (line == kEnd)
			break;
		// The split is at the first tab; a second one lands in the path and fails its control
		// check.
		size_t tab = line.find('\t');
		std::string_view name = line.substr(0, tab);
		std::string_view path =
		    tab == std::string_view::npos ? std::string_view() : line.substr(tab + 1);
		if (tab == std::string_view::npos || !IsListableName(name) || !IsListablePath(path)) {
			items->clear();
			return Bad(why, "line " + std::to_string(items->size() + 2) + " is not an item");
		}
		if (!names.insert(name).second) {
			items->clear();
			return Bad(why, "it names an item twice");
		}
		// Tested before the append, so 256 items pass and the 257th fails.
		if (items->size() == kMaxItems) {
			items->clear();
			return Bad(why, "it holds more than " + std::to_string(kMaxItems) + " items");
		}
		items->push_back(ListedItem{std::string(name), std::string(path)});
	}
	if (at != bytes.size()) {
		items->clear();
		return Bad(why, "something follows its end");
	}
	return B_OK;
}

} // namespace platform::login
