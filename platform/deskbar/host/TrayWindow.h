// The tray host's window: a small borderless window that holds the live
// view of every tray item, side by side. The views run on its thread. It is
// changed only through its queue: attach the waiting view of an item, detach
// and delete an item's view, leave.
//
// While a panel shows the items over the bus, the window is hidden (off the
// display's tray) but goes on running its views: it hands what they draw to
// the host, and gives them the clicks the panel asks for.
//
// A view may wait for an answer on the window's thread (an alert's Go()).
// Meanwhile the window goes on with the platform's own work for it
// (LooperPrivate.h): it is redrawn, shown or hidden where the host moves the
// items (kShowHere), and answers the panel's clicks (kClickItem) as a window
// blocked by the alert does, with no click and no menu. Attaching, detaching
// and leaving change the views, one of which is the waiting handler: they
// wait for the answer, as the program's messages do.
#pragma once

#include <map>

#include <Window.h>

#include "IconPixmap.h"

class BView;
class TrayHost;

class TrayWindow : public BWindow {
public:
	enum : uint32 {
		kAttachItem = 'TWat', // "id" int32
		kDetachItem = 'TWdt', // "id" int32
		kLeave = 'TWlv',
		// A click for an item's view at its centre: "id" int32, "buttons"
		// int32, "menu" int32 (a platform::sni::ClickMenu), "at" BPoint.
		// The platform's own work.
		kClickItem = 'TWck',
		// "here" bool: show the items in this window (docked in the
		// display's tray, or on its own), or not. The platform's own work.
		kShowHere = 'TWsh',
	};

	static constexpr const char* kTitle = "Deskbar tray";

	// With `waitForBus` the window starts hidden, until told where the
	// items show.
	TrayWindow(TrayHost* host, bool waitForBus);
	~TrayWindow() override;

	void MessageReceived(BMessage* message) override;
	// The tray closes only when the host leaves.
	bool QuitRequested() override;

protected:
	void _CanvasPresented(BRect dirty) override;

private:
	void _Attach(int32 id);
	void _Detach(int32 id);
	void _Leave();
	void _Layout();
	void _UpdateProgram();
	void _Click(const BMessage* message);
	void _ShowHere(bool here);

	TrayHost* fHost;
	std::map<int32, BView*> fViews;
	// What each view drew last, as handed to the host.
	std::map<int32, platform::sni::ViewPixels> fDrawn;
	bool fHiddenForBus = false;
};
