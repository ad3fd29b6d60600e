/*
 * Keeps a per-thread menu presenter in force while a scope object lives, and sends the message of
 * an item chosen from a presented menu. Scopes nest: each restores its predecessor, so they must
 * end in reverse order on the thread that made them.
 */
#include <interface/MenuPresenter.h>

#include <OS.h>
#include <PopUpMenu.h>

namespace platform {

namespace {

thread_local MenuPresenter* sPresenter = nullptr;
thread_local ScopedMenuPresenter* sScope = nullptr;

} // namespace

ScopedMenuPresenter::ScopedMenuPresenter(MenuPresenter* presenter)
    : fPrevious(sPresenter), fOuter(sScope)
{
	sPresenter = presenter;
	sScope = this;
}

ScopedMenuPresenter::~ScopedMenuPresenter()
{
	sPresenter = fPrevious;
	sScope = fOuter;
	// The outer scope is already back in force here, so a DeleteLater() call from a menu's
	// destructor cannot grow the list being walked.
	for (BPopUpMenu* menu : fToDelete)
		delete menu;
}

MenuPresenter* ScopedMenuPresenter::Current()
{
	return sPresenter;
}

void ScopedMenuPresenter::DeleteLater(BPopUpMenu* menu)
{
	if (sScope != nullptr)
		sScope->fToDelete.push_back(menu);
	else
		delete menu;
}

status_t InvokePresentedItem(const PresentedMenuItem& item, int32 index)
{
	if (item.separator || !item.enabled)
		return B_NOT_ALLOWED;
	if (!item.hasMessage)
		return B_OK;
	BMessage message(item.message);
	message.AddInt64("when", system_time());
	message.AddPointer("source", item.item);
	message.AddInt32("index", index);
	return item.target.SendMessage(&message);
}

} // namespace platform
