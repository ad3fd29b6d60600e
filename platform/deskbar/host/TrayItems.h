// The tray host's table of items: each item's id, its view's name, its
// add-on image, and its live view while that waits to be attached to the
// tray window.
//
// Ids start at 1 and are never given twice in a host's life, and no two
// items share a name. The table has its own lock and calls out of nothing
// while it holds it, so that the server thread (which adds and removes) and
// the tray window's thread (which takes the views waiting for it) may use it
// at once. A view that was never attached is the table's until it is taken;
// a removed one is handed back to the caller, who deletes it outside the
// lock.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <String.h>
#include <SupportDefs.h>
#include <View.h>

class TrayItems {
public:
	TrayItems() = default;
	~TrayItems();
	TrayItems(const TrayItems&) = delete;
	TrayItems& operator=(const TrayItems&) = delete;

	// Adds an item named after its view, which waits to be attached; gives
	// its id. B_NAME_IN_USE when an item of that name is in the table: the
	// view then stays the caller's.
	status_t Add(std::unique_ptr<BView>& view, void* image, int32* id);

	// What removing an item took out of the table.
	struct Removed {
		bool found = false;
		BString name;
		std::unique_ptr<BView> pending; // its view, when never attached
		bool nowEmpty = false;          // it was the last item
	};
	Removed Remove(int32 id);
	// Removes every item; gives their ids, in order.
	std::vector<int32> Clear();

	// The view waiting to be attached for an item, once; null when the item
	// is gone or has none waiting.
	std::unique_ptr<BView> TakePending(int32 id);

	size_t Count() const;
	bool Has(int32 id) const;
	// The id of the item of that name, -1 when there is none.
	int32 FindByName(const char* name) const;
	bool NameOf(int32 id, BString* name) const;
	std::vector<int32> Ids() const;
	// Whether an item in the table was loaded from that image.
	bool UsesImage(const void* image) const;

private:
	struct Item {
		BString name;
		void* image = nullptr; // its add-on, which stays loaded
		std::unique_ptr<BView> pending;
	};

	int32 _FindByName(const char* name) const;

	mutable std::mutex fLock;
	std::map<int32, Item> fItems;
	int32 fNextId = 1;
};
