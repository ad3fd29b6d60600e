// Who shows a pop-up menu that BPopUpMenu::Go() opens on this thread.
//
// By default a menu window opens. A presenter set for a scope on a thread
// sees each menu first: it may move where the window opens, or take the
// items itself (the tray host does, to offer a view's menu over the bus),
// in which case no window opens and Go() returns null as if nothing was
// chosen. An auto-destructing menu that a presenter took is deleted when the
// scope ends, once the code that opened it has returned.
#pragma once

#include <vector>

#include <Message.h>
#include <Messenger.h>
#include <Point.h>
#include <String.h>

class BMenuItem;
class BPopUpMenu;

namespace platform {

// An item as the menu had it when it opened.
struct PresentedMenuItem {
	BString label;
	bool separator = false;
	bool enabled = true;
	bool marked = false;
	bool hasMessage = false;
	BMessage message;
	BMessenger target;
	const BMenuItem* item = nullptr; // only handed back, never followed
};

class MenuPresenter {
public:
	virtual ~MenuPresenter() = default;
	// True: the presenter took the items and no window opens. False: a
	// window opens at `*where`, which the presenter may have changed.
	virtual bool Present(
	    const char* title, BPoint* where, const std::vector<PresentedMenuItem>& items) = 0;
};

// Sets a presenter for the menus opened on the calling thread while it
// lives; scopes nest.
class ScopedMenuPresenter {
public:
	explicit ScopedMenuPresenter(MenuPresenter* presenter);
	~ScopedMenuPresenter();
	ScopedMenuPresenter(const ScopedMenuPresenter&) = delete;
	ScopedMenuPresenter& operator=(const ScopedMenuPresenter&) = delete;

	// For BPopUpMenu: the presenter of this thread, or null.
	static MenuPresenter* Current();
	// For BPopUpMenu: a taken auto-destructing menu, deleted with the scope
	// (at once when no scope is open).
	static void DeleteLater(BPopUpMenu* menu);

private:
	MenuPresenter* fPrevious;
	std::vector<BPopUpMenu*> fToDelete;
	ScopedMenuPresenter* fOuter;
};

// The same message as a click on the item sends ("when", "source",
// "index" added), to the item's target. B_OK, or why it could not be sent.
status_t InvokePresentedItem(const PresentedMenuItem& item, int32 index);

} // namespace platform
