// One tray item on the session bus: a StatusNotifierItem at
// /StatusNotifierItem on a connection of its own, with its pop-up menu
// beside it (DbusMenu.h).
//
// The item has a connection of its own, since every item's objects live at
// the same path, and it goes by that connection's unique name alone: a
// panel that watches a well-known name as well may forget what it read of
// the item when that name's owner is first reported (GNOME's AppIndicator
// extension drops the item then), and the unique name is the one a watcher
// can never see change hands. Everything the item offers is on the bus
// before it registers. It draws nothing and runs no view code: its icon is the
// pixels the view last drew, its menu the items the view's pop-up menu last
// offered (taken by a capturing menu presenter), and what a panel asks of it
// (a click, a menu) goes to its owner, which hands it to the view's thread.
// Everything here runs on the bus thread.
#pragma once

#include <systemd/sd-bus.h>

#include <SupportDefs.h>

#include <memory>
#include <string>
#include <vector>

#include <String.h>

#include <interface/MenuPresenter.h>

#include "Bus.h"
#include "DbusMenu.h"
#include "Holders.h"
#include "IconPixmap.h"
#include "ItemOwner.h"

namespace platform::sni {

class StatusNotifierItem {
public:
	static constexpr const char* kItemPath = "/StatusNotifierItem";

	// Null, with the reason, when the item cannot have a connection.
	// `name` is the item's Id, stable from run to run (panels keep their
	// settings for an item by it); `title` is what people see it called.
	static std::unique_ptr<StatusNotifierItem> Create(int32 id, const BString& name,
	    const BString& title, ItemOwner* owner, std::unique_ptr<dbus::Bus> bus, std::string* why);
	~StatusNotifierItem();
	StatusNotifierItem(const StatusNotifierItem&) = delete;
	StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

	int32 Id() const { return fId; }
	// The connection's unique name, once the bus gave it (before the item
	// registers); "" until then.
	const std::string& BusName() const { return fBusName; }
	dbus::Bus& GetBus() { return *fBus; }

	// Asks the watcher (by its unique name) to show the item, once the
	// bus has let the item's connection in; the owner hears the answer.
	void Register(const std::string& watcher);
	// Forgets any registration (the watcher went): an answer still on its
	// way from the old watcher is dropped, so that it never counts for a
	// new one.
	void Unregistered();

	// The view drew: NewIcon when the pixels changed.
	void SetPixels(const ViewPixels& pixels);
	// The view's pop-up menu as it last opened (`opened` false: it opened
	// none): LayoutUpdated when it changed, and the panel's waiting
	// questions answered.
	void SetMenu(const std::vector<PresentedMenuItem>& items, bool opened)
	{
		fMenu.SetMenu(items, opened);
	}

	// The earliest moment (on MonotonicNow()'s clock) something here has to be done
	// without input; B_INFINITE_TIMEOUT for none. Then Expire().
	bigtime_t NextDeadline() const { return fMenu.NextDeadline(); }
	void Expire(bigtime_t now) { fMenu.Expire(now); }

private:
	StatusNotifierItem(int32 id, const BString& name, const BString& title, ItemOwner* owner,
	    std::unique_ptr<dbus::Bus> bus);
	int _Export();
	void _SendRegistration();
	void _MenuWanted();
	int _AppendIcons(sd_bus_message* reply) const;

	// The bus's callbacks.
	static int _JoinAnswered(sd_bus_message* reply, void* data, sd_bus_error* error);
	static int _RegisterAnswered(sd_bus_message* reply, void* data, sd_bus_error* error);
	static int _GetString(sd_bus* bus, const char* path, const char* interface,
	    const char* property, sd_bus_message* reply, void* data, sd_bus_error* error);
	static int _GetValue(sd_bus* bus, const char* path, const char* interface, const char* property,
	    sd_bus_message* reply, void* data, sd_bus_error* error);
	static int _GetIconPixmap(sd_bus* bus, const char* path, const char* interface,
	    const char* property, sd_bus_message* reply, void* data, sd_bus_error* error);
	static int _GetToolTip(sd_bus* bus, const char* path, const char* interface,
	    const char* property, sd_bus_message* reply, void* data, sd_bus_error* error);
	static int _Clicked(sd_bus_message* call, void* data, uint32 buttons);
	static int _Activate(sd_bus_message* call, void* data, sd_bus_error* error);
	static int _SecondaryActivate(sd_bus_message* call, void* data, sd_bus_error* error);
	static int _ContextMenu(sd_bus_message* call, void* data, sd_bus_error* error);
	static int _Scroll(sd_bus_message* call, void* data, sd_bus_error* error);

	int32 fId;
	BString fName;
	BString fTitle;
	ItemOwner* fOwner;
	std::unique_ptr<dbus::Bus> fBus;
	std::string fBusName;        // "" until the bus let us in
	std::string fRegisterWanted; // the watcher to register with, once in
	dbus::Slot fItemSlot;
	dbus::Slot fJoinCall;
	dbus::Slot fRegisterCall;

	ViewPixels fPixels;
	std::vector<IconImage> fIcons;

	DbusMenu fMenu;
};

} // namespace platform::sni
