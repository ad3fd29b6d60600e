/*
 * Keeps a map from id to an item's name, image and not yet attached view, with each public method
 * taking one mutex for its work on the map. A view enters through Add and leaves through
 * TakePending, Remove or Clear. TakePending empties only the view slot: the entry stays, so the
 * item still counts, still holds its name and still marks its image as used until it is removed.
 */
#include "TrayItems.h"

#include <cstring>
#include <limits>

#include <platform/Assert.h>

TrayItems::~TrayItems()
{
	// Views that never reached the window go with the table.
	Clear();
}

status_t TrayItems::Add(std::unique_ptr<BView>& view, void* image, int32* id)
{
	BString name = view->Name();
	std::lock_guard<std::mutex> lock(fLock);
	// The check runs before the move below, so a refused view is still in the caller's pointer. It
	// calls the unlocked helper because fLock is held and a std::mutex cannot be locked twice by
	// one thread.
	if (_FindByName(name.String()) > 0)
		return B_NAME_IN_USE;
	LW_ASSERT(fNextId < std::numeric_limits<int32>::max(), "the tray's item ids are used up");
	Item item;
	item.name = name;
	item.image = image;
	item.pending = std::move(view);
	auto [where, added] = fItems.emplace(fNextId, std::move(item));
	LW_ASSERT(added, "two tray items would get one id");
	*id = where->first;
	fNextId++;
	return B_OK;
}

TrayItems::Removed TrayItems::Remove(int32 id)
{
	Removed removed;
	std::lock_guard<std::mutex> lock(fLock);
	auto found = fItems.find(id);
	if (found == fItems.end())
		return removed;
	removed.found = true;
	removed.name = found->second.name;
	// Null when TakePending already gave the view out.
	removed.pending = std::move(found->second.pending);
	fItems.erase(found);
	// Read under the same lock as the erase, so of two threads removing the last two items, just
	// one sees true.
	removed.nowEmpty = fItems.empty();
	return removed;
}

std::vector<int32> TrayItems::Clear()
{
	std::vector<int32> ids;
	std::vector<std::unique_ptr<BView>> pending;
	{
		std::lock_guard<std::mutex> lock(fLock);
		for (auto& [id, item] : fItems) {
			ids.push_back(id);
			if (item.pending)
				pending.push_back(std::move(item.pending));
		}
		fItems.clear();
	}
	// The views are deleted here, outside the lock.
	return ids;
}

std::unique_ptr<BView> TrayItems::TakePending(int32 id)
{
	std::lock_guard<std::mutex> lock(fLock);
	auto found = fItems.find(id);
	if (found == fItems.end())
		return nullptr;
	return std::move(found->second.pending);
}

size_t TrayItems::Count() const
{
	std::lock_guard<std::mutex> lock(fLock);
	return fItems.size();
}

bool TrayItems::Has(int32 id) const
{
	std::lock_guard<std::mutex> lock(fLock);
	return fItems.count(id) > 0;
}

int32 TrayItems::FindByName(const char* name) const
{
	std::lock_guard<std::mutex> lock(fLock);
	return _FindByName(name);
}

bool TrayItems::NameOf(int32 id, BString* name) const
{
	std::lock_guard<std::mutex> lock(fLock);
	auto found = fItems.find(id);
	if (found == fItems.end())
		return false;
	*name = found->second.name;
	return true;
}

std::vector<int32> TrayItems::Ids() const
{
	std::lock_guard<std::mutex> lock(fLock);
	std::vector<int32> ids;
	for (const auto& [id, item] : fItems)
		ids.push_back(id);
	return ids;
}

bool TrayItems::UsesImage(const void* image) const
{
	std::lock_guard<std::mutex> lock(fLock);
	for (const auto& [id, item] : fItems) {
		if (item.image == image)
			return true;
	}
	return false;
}

int32 TrayItems::_FindByName(const char* name) const
{
	// The caller must hold fLock. Null and empty names stop here with -1, which callers can tell
	// from an id because ids start at 1.
	if (name == nullptr || name[0] == '\0')
		return -1;
	for (const auto& [id, item] : fItems) {
		if (strcmp(item.name.String(), name) == 0)
			return id;
	}
	return -1;
}
