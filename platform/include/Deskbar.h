// The Deskbar's tray, as any program sees it.
//
// Tray items are replicant views that the tray host keeps: a per-user
// process (bdeskbar-host) that loads each item from an add-on file, makes the
// live view from the archive of the view that the add-on's
// instantiate_deskbar_item() returns, and shows it in its tray window. Items
// are known by the name of their view and by an id the host gives them.
//
// Every call asks the host over its socket (the platform's private
// DeskbarProtocol.h) and gives up after a bounded time (B_TIMED_OUT). With no host running,
// the questions answer "no" and removals B_NAME_NOT_FOUND; AddItem() starts
// the host first. The host program is found through the environment
// variable BDESKBAR_HOST (an absolute path), else next to the calling
// program, else where the build put it. A host asked to start without a
// display (DISPLAY unset) and without the headless backend
// (BPLATFORM_BACKEND=headless) does not start: AddItem() then says so in one
// line on standard error and returns B_NOT_SUPPORTED.
#pragma once

#include <Entry.h>
#include <String.h>
#include <SupportDefs.h>

class BDeskbar {
public:
	BDeskbar();
	~BDeskbar();

	// Whether a host runs and answers.
	bool IsRunning() const;

	int32 CountItems() const;
	bool HasItem(int32 id) const;
	bool HasItem(const char* name) const;
	status_t GetItemInfo(int32 id, BString* name) const;
	status_t GetItemInfo(const char* name, int32* id) const;

	// Loads the add-on file and adds its tray item. B_NAME_IN_USE when an
	// item of that name is present already (it stays as it is).
	status_t AddItem(entry_ref* addOn, int32* id = nullptr);

	// Takes the item out of the tray; its view is detached and deleted
	// soon after, on the tray window's thread (after the handler that asked,
	// if the item asks for itself). B_NAME_NOT_FOUND when there is no such
	// item.
	status_t RemoveItem(int32 id);
	status_t RemoveItem(const char* name);
};
