// A menu that opens at a point of the screen.
//
// Go() shows the items in a menu window of their own, titled with the
// menu's name. The window draws rows from a copy of the items taken at
// Go(), so the menu may change or go while it is open; a chosen item's
// message (with "when", "source" and "index") is posted to that item's
// target. Escape, or losing the activation, closes the window unchosen.
#pragma once

#include <Menu.h>
#include <Point.h>

class BPopUpMenu : public BMenu {
public:
	BPopUpMenu(const char* name, bool radioMode = true, bool labelFromMarked = true,
	    menu_layout layout = B_ITEMS_IN_COLUMN);
	~BPopUpMenu() override;

	// Opens the menu with its top-left corner at `where` (screen
	// coordinates); where it does not fit below or right of that point it
	// opens above or to the left, so that the pointer is on the menu's
	// border and never on an item. With `async`, returns null at once
	// while the menu window tracks the mouse on its own thread; otherwise
	// blocks until the menu closes and returns the chosen item (or null).
	// `deliversMessage` sends the chosen item's message to its target.
	// The release of the button that opened the menu chooses an item only
	// when the pointer was moved onto it since; released without such a
	// move (a click, quick or long) it leaves the menu open. Without
	// `openAnyway` the menu closes when that button, moved through the
	// menu, is released over no item.
	BMenuItem* Go(
	    BPoint where, bool deliversMessage = false, bool openAnyway = false, bool async = false);
	BMenuItem* Go(
	    BPoint where, bool deliversMessage, bool openAnyway, BRect clickToOpen, bool async = false);

	// An asynchronous menu that auto-destructs deletes itself once its
	// window has closed.
	void SetAsyncAutoDestruct(bool on) { fAutoDestruct = on; }
	bool AsyncAutoDestruct() const { return fAutoDestruct; }

private:
	bool fAutoDestruct = false;
};
