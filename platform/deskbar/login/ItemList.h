// The list of tray items the host brings back when it starts: what each
// item is called and the absolute path of its add-on file, in the order
// they were added. Kept as a small text file:
//
//   bdeskbar-host items 1
//   <name> TAB <path>
//   ...
//   end
//
// Every line ends in a newline; names and paths hold no control characters
// (so no tab and no newline), names are 1 to kMaxNameLength bytes, paths 1
// to kMaxPathLength; no name comes twice; at most kMaxItems items; nothing
// follows "end". Anything else is not a list (a truncated file lacks its
// "end"), and a list of another version is not read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <SupportDefs.h>

namespace platform::login {

struct ListedItem {
	std::string name;
	std::string path;

	bool operator==(const ListedItem& other) const = default;
};

constexpr size_t kMaxItems = 256;
constexpr size_t kMaxNameLength = 255;
constexpr size_t kMaxPathLength = 4095;
// A larger file is not read at all.
constexpr size_t kMaxListSize = 1024 * 1024;

// Whether a name and a path can be written into a list.
bool IsListableName(std::string_view name);
bool IsListablePath(std::string_view path);

// The list's bytes; every item must be listable.
std::string FormatItemList(const std::vector<ListedItem>& items);

// The items of a list's bytes; B_BAD_DATA with `why` (a few words for the
// log) when the bytes are not a list of this version.
status_t ParseItemList(std::string_view bytes, std::vector<ListedItem>* items, std::string* why);

} // namespace platform::login
