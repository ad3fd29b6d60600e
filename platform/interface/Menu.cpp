/*
 * Keeps a menu's items in order and turns the choice of one into a sent message. A menu owns its
 * items, and each item points back to its menu through fMenu, so adding, removing and destroying
 * must keep the list and that pointer in step. Lookups by label, command or mark walk the list
 * from the front and return the first match.
 */
#include <Menu.h>

#include <algorithm>

#include <Message.h>
#include <MenuItem.h>
#include <OS.h>

// #pragma mark - BMenuItem

BMenuItem::BMenuItem(const char* label, BMessage* message, char shortcut, uint32 modifiers)
    : BInvoker(message, nullptr), fLabel(label), fShortcut(shortcut), fModifiers(modifiers)
{
}

BMenuItem::~BMenuItem()
{
	// An item deleted while still in a menu takes itself out, so that the menu keeps no dangling
	// pointer.
	if (fMenu != nullptr)
		fMenu->RemoveItem(this);
}

void BMenuItem::SetLabel(const char* label)
{
	fLabel = label;
}

void BMenuItem::SetEnabled(bool enabled)
{
	fEnabled = enabled;
}

void BMenuItem::SetMarked(bool marked)
{
	fMarked = marked;
}

char BMenuItem::Shortcut(uint32* modifiers) const
{
	if (modifiers != nullptr)
		*modifiers = fModifiers;
	return fShortcut;
}

void BMenuItem::SetShortcut(char shortcut, uint32 modifiers)
{
	fShortcut = shortcut;
	fModifiers = modifiers;
}

status_t BMenuItem::Invoke(BMessage* message)
{
	// Checked before the message, so a disabled item without one reports B_NOT_ALLOWED.
	if (!fEnabled)
		return B_NOT_ALLOWED;
	BMessage* model = message != nullptr ? message : Message();
	if (model == nullptr)
		return B_BAD_VALUE;
	// The fields go into a copy; added to the model itself, they would pile up with each
	// invocation.
	BMessage sent(*model);
	sent.AddInt64("when", system_time());
	sent.AddPointer("source", this);
	sent.AddInt32("index", fMenu != nullptr ? fMenu->IndexOf(this) : -1);
	return BInvoker::Invoke(&sent);
}

BSeparatorItem::BSeparatorItem() : BMenuItem(nullptr, nullptr)
{
	// Needs the qualified call, since the separator's own SetEnabled does nothing.
	BMenuItem::SetEnabled(false);
}

BSeparatorItem::~BSeparatorItem() = default;

void BSeparatorItem::SetEnabled(bool)
{
	// A separator can never be chosen.
}

// #pragma mark - BMenu

BMenu::BMenu(const char* name, menu_layout layout)
    : BView(BRect(0, 0, 0, 0), name, B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW), fLayout(layout)
{
}

BMenu::~BMenu()
{
	// Emptying the list and clearing fMenu first keeps each item's destructor from calling
	// RemoveItem on a menu that is being destroyed.
	std::vector<BMenuItem*> items;
	items.swap(fItems);
	for (BMenuItem* item : items) {
		item->fMenu = nullptr;
		delete item;
	}
}

bool BMenu::AddItem(BMenuItem* item)
{
	return AddItem(item, CountItems());
}

bool BMenu::AddItem(BMenuItem* item, int32 index)
{
	// An item can be in one menu at a time. An index equal to the count appends. On false the item
	// has not been taken and still belongs to the caller.
	if (item == nullptr || item->fMenu != nullptr || index < 0 || index > CountItems())
		return false;
	fItems.insert(fItems.begin() + index, item);
	item->fMenu = this;
	return true;
}

bool BMenu::AddSeparatorItem()
{
	return AddItem(new BSeparatorItem());
}

bool BMenu::RemoveItem(BMenuItem* item)
{
	auto found = std::find(fItems.begin(), fItems.end(), item);
	if (item == nullptr || found == fItems.end())
		return false;
	// The item is only detached, not deleted: the caller owns it from here.
	fItems.erase(found);
	item->fMenu = nullptr;
	return true;
}

BMenuItem* BMenu::RemoveItem(int32 index)
{
	BMenuItem* item = ItemAt(index);
	if (item != nullptr)
		RemoveItem(item);
	return item;
}

BMenuItem* BMenu::ItemAt(int32 index) const
{
	if (index < 0 || index >= CountItems())
		return nullptr;
	return fItems[static_cast<size_t>(index)];
}

int32 BMenu::IndexOf(const BMenuItem* item) const
{
	auto found = std::find(fItems.begin(), fItems.end(), item);
	return found != fItems.end() ? static_cast<int32>(found - fItems.begin()) : -1;
}

BMenuItem* BMenu::FindItem(const char* label) const
{
	if (label == nullptr)
		return nullptr;
	for (BMenuItem* item : fItems) {
		// Separators are passed over, so even an empty label cannot find one.
		if (!item->IsSeparator() && item->fLabel == label)
			return item;
	}
	return nullptr;
}

BMenuItem* BMenu::FindItem(uint32 command) const
{
	for (BMenuItem* item : fItems) {
		if (item->Message() != nullptr && item->Message()->what == command)
			return item;
	}
	return nullptr;
}

BMenuItem* BMenu::FindMarked() const
{
	for (BMenuItem* item : fItems) {
		if (item->IsMarked())
			return item;
	}
	return nullptr;
}

status_t BMenu::SetTargetForItems(BHandler* target)
{
	status_t result = B_OK;
	for (BMenuItem* item : fItems) {
		status_t status = item->SetTarget(target);
		// A failure does not stop the loop; the last one is what the caller gets.
		if (status != B_OK)
			result = status;
	}
	return result;
}

status_t BMenu::SetTargetForItems(BMessenger messenger)
{
	for (BMenuItem* item : fItems)
		item->SetTarget(messenger);
	return B_OK;
}
