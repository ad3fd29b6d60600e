// A tray item's pop-up menu as a com.canonical.dbusmenu object at
// /MenuBar, on the item's connection.
//
// The menu shown is the rows the view's pop-up menu last offered (taken by
// a capturing menu presenter and handed over with SetMenu()); ids are 0 for
// the root and 1 ... n for the rows in order. A panel's question that needs
// the view's menu (the layout before any is known, the root about to open)
// waits for the view: the menu calls its owner back to have the view open
// its menu, and SetMenu() answers every waiting question; when the view does
// not answer within kWait, Expire() answers them from the menu as it was
// known. A row chosen on the panel sends its message to its target, as a
// click on it would. Everything here runs on the bus thread.
#pragma once

#include <systemd/sd-bus.h>

#include <SupportDefs.h>

#include <functional>
#include <string>
#include <vector>

#include <String.h>
#include <interface/MenuPresenter.h>

#include "Holders.h"

namespace platform::sni {

class DbusMenu {
public:
	static constexpr const char* kPath = "/MenuBar";
	static constexpr const char* kInterface = "com.canonical.dbusmenu";
	// How long a panel's question waits for the view.
	static constexpr bigtime_t kWait = 1000000;
	// A bound on the questions waiting at once.
	static constexpr size_t kMaxPending = 32;

	// `wanted` asks the owner to have the view open its menu once more; its
	// answer is SetMenu().
	DbusMenu(sd_bus* bus, std::function<void()> wanted);
	DbusMenu(const DbusMenu&) = delete;
	DbusMenu& operator=(const DbusMenu&) = delete;

	// Offers the object on the bus; what sd-bus said.
	int Export();

	// The view's pop-up menu as it last opened (`opened` false: it opened
	// none): LayoutUpdated when it changed, and the waiting questions
	// answered.
	void SetMenu(const std::vector<PresentedMenuItem>& items, bool opened);

	// The earliest moment (on MonotonicNow()'s clock) a waiting question is
	// to be answered without the view; B_INFINITE_TIMEOUT for none. Then
	// Expire().
	bigtime_t NextDeadline() const;
	void Expire(bigtime_t now);

private:
	struct Pending {
		dbus::Message call;
		enum Kind { kLayout, kAboutToShow, kAboutToShowGroup } kind = kLayout;
		bigtime_t deadline = 0;
		uint32 revision = 0; // when asked
	};

	int _Wait(sd_bus_message* call, Pending::Kind kind);
	void _AskForMenu();
	void _AnswerAll();
	void _Answer(Pending& pending);
	int _ReplyLayout(sd_bus_message* call);
	int _ReplyAboutToShow(sd_bus_message* call, bool changed);
	int _ReplyAboutToShowGroup(sd_bus_message* call, bool changed);
	bool _ValidId(int32 id) const;
	int _AppendNode(
	    sd_bus_message* reply, int32 id, int32 depth, const std::vector<std::string>& names) const;
	int _AppendProperties(
	    sd_bus_message* reply, int32 id, const std::vector<std::string>& names) const;

	// The bus's callbacks.
	static int _GetValue(sd_bus* bus, const char* path, const char* interface, const char* property,
	    sd_bus_message* reply, void* data, sd_bus_error* error);
	static int _GetLayout(sd_bus_message* call, void* data, sd_bus_error* error);
	static int _GetGroupProperties(sd_bus_message* call, void* data, sd_bus_error* error);
	static int _GetProperty(sd_bus_message* call, void* data, sd_bus_error* error);
	static int _Event(sd_bus_message* call, void* data, sd_bus_error* error);
	static int _EventGroup(sd_bus_message* call, void* data, sd_bus_error* error);
	static int _AboutToShow(sd_bus_message* call, void* data, sd_bus_error* error);
	static int _AboutToShowGroup(sd_bus_message* call, void* data, sd_bus_error* error);

	sd_bus* fBus;
	std::function<void()> fWanted;
	dbus::Slot fSlot;
	std::vector<PresentedMenuItem> fMenu;
	bool fKnown = false;
	bool fAsked = false;
	uint32 fRevision = 1;
	std::vector<Pending> fPending;
};

// A label as dbusmenu shows it as it stands: "_" marks a mnemonic there, so
// every underscore is doubled.
BString EscapeMenuLabel(const char* label);

} // namespace platform::sni
