// Any bytes as the tray host's list of remembered items, as a damaged disk
// or another program might leave it: ParseItemList() either refuses them
// with a reason and no item, or gives items that are each listable, named
// once, at most kMaxItems, and that format back to exactly the same bytes.
#include <stdint.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzCheck.h"
#include "ItemList.h"

using namespace platform::login;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	std::string_view bytes(reinterpret_cast<const char*>(data), size);
	std::vector<ListedItem> items = {{"stale", "/stale"}};
	std::string why;
	status_t status = ParseItemList(bytes, &items, &why);
	if (status != B_OK) {
		FUZZ_CHECK(status == B_BAD_DATA);
		FUZZ_CHECK(items.empty());
		FUZZ_CHECK(!why.empty());
		return 0;
	}
	FUZZ_CHECK(items.size() <= kMaxItems);
	std::set<std::string> names;
	for (const ListedItem& item : items) {
		FUZZ_CHECK(IsListableName(item.name));
		FUZZ_CHECK(IsListablePath(item.path));
		FUZZ_CHECK(names.insert(item.name).second);
	}
	FUZZ_CHECK(FormatItemList(items) == bytes);
	return 0;
}
