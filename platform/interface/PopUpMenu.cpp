/*
 * Opens a pop-up menu from a snapshot of its items. The rows go first to the calling thread's
 * presenter, if there is one, and otherwise into a MenuWindow. A synchronous call then blocks
 * until that window is gone and returns the chosen item; an asynchronous one returns null at once.
 */
#include <PopUpMenu.h>

#include <MenuItem.h>
#include <platform/VirtualClock.h>

#include <interface/MenuPresenter.h>

#include "MenuWindow.h"

namespace {

// A presenter of the calling thread sees the menu first, and may take it.
bool Presented(BPopUpMenu* menu, BPoint* where, const std::vector<platform::MenuWindow::Row>& rows,
    bool autoDestruct)
{
	platform::MenuPresenter* presenter = platform::ScopedMenuPresenter::Current();
	if (presenter == nullptr)
		return false;
	std::vector<platform::PresentedMenuItem> items(rows.begin(), rows.end());
	// The presenter gets the caller's point itself, so whatever it leaves there is where the
	// window opens if it declines.
	if (!presenter->Present(menu->Name(), where, items))
		return false;
	// Taken: as if its window had opened and closed unchosen.
	if (autoDestruct)
		platform::ScopedMenuPresenter::DeleteLater(menu);
	return true;
}

} // namespace

BPopUpMenu::BPopUpMenu(const char* name, bool radioMode, bool labelFromMarked, menu_layout layout)
    : BMenu(name, layout)
{
	SetRadioMode(radioMode);
	SetLabelFromMarked(labelFromMarked);
}

BPopUpMenu::~BPopUpMenu() = default;

BMenuItem* BPopUpMenu::Go(BPoint where, bool deliversMessage, bool openAnyway, bool async)
{
	return Go(where, deliversMessage, openAnyway, BRect(), async);
}

BMenuItem* BPopUpMenu::Go(BPoint where, bool deliversMessage, bool openAnyway, BRect, bool async)
{
	// The window works from a copy: the menu may change or go meanwhile.
	std::vector<platform::MenuWindow::Row> rows;
	for (int32 i = 0; i < CountItems(); i++) {
		BMenuItem* item = ItemAt(i);
		platform::MenuWindow::Row row;
		row.label = item->Label();
		row.separator = item->IsSeparator();
		row.enabled = item->IsEnabled() && IsEnabled() && !row.separator;
		row.marked = item->IsMarked();
		if (item->Message() != nullptr) {
			row.hasMessage = true;
			row.message = *item->Message();
		}
		row.target = item->Messenger();
		row.item = item;
		rows.push_back(std::move(row));
	}
	if (rows.empty())
		return nullptr;
	if (Presented(this, &where, rows, async && AsyncAutoDestruct()))
		return nullptr;
	platform::MenuWindow::Options options;
	options.deliversMessage = deliversMessage;
	options.openAnyway = openAnyway;
	std::shared_ptr<platform::IdleWait> wait;
	if (!async) {
		wait = std::make_shared<platform::IdleWait>();
		options.wait = wait;
	} else if (fAutoDestruct) {
		// From Show() on, the window's end may delete this menu, so the asynchronous path returns
		// without touching a member again.
		options.destroyMenu = this;
	}
	// Gathered before the rows are moved away, with separators kept so that indices match: for
	// Cut, separator, Paste, a choice of 2 gives Paste.
	std::vector<const BMenuItem*> items;
	for (const platform::MenuWindow::Row& row : rows)
		items.push_back(row.item);
	platform::MenuWindow* window =
	    new platform::MenuWindow(Name(), where, std::move(rows), options);
	window->Show();
	if (async)
		return nullptr;
	// Released by the window's destructor, with -1 when it closed unchosen.
	int32 chosen = wait->Wait();
	if (chosen < 0 || static_cast<size_t>(chosen) >= items.size())
		return nullptr;
	return const_cast<BMenuItem*>(items[static_cast<size_t>(chosen)]);
}
