// What a tray item on the bus asks of whoever owns it: a click for its
// view, and the answer of its registration with the watcher.
#pragma once

#include <SupportDefs.h>

#include <Point.h>

namespace platform::sni {

// Where the pop-up menu that a click opens should go.
enum class ClickMenu {
	kAsDrawn,   // wherever the view opens it
	kAt,        // at a point of the screen
	kAtPointer, // at the pointer
	kCapture,   // to the item, not on screen
};

class ItemOwner {
public:
	virtual ~ItemOwner() = default;
	// A click for the item's view: mouse down and up at its centre.
	virtual void ItemClicked(int32 id, uint32 buttons, ClickMenu menu, BPoint at) = 0;
	// The registration with the watcher answered.
	virtual void ItemRegistered(int32 id, bool registered) = 0;
};

} // namespace platform::sni
