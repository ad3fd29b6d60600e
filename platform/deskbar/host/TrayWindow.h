// The tray host's window: a small borderless window that holds the live
// view of every tray item, side by side. The views run on its thread. It is
// changed only through its queue: attach the waiting view of an item, detach
// and delete an item's view, leave.
#pragma once

#include <map>

#include <Window.h>

class BView;
class TrayHost;

class TrayWindow : public BWindow {
public:
	enum : uint32 {
		kAttachItem = 'TWat', // "id" int32
		kDetachItem = 'TWdt', // "id" int32
		kLeave = 'TWlv',
	};

	static constexpr const char* kTitle = "Deskbar tray";

	explicit TrayWindow(TrayHost* host);
	~TrayWindow() override;

	void MessageReceived(BMessage* message) override;
	// The tray closes only when the host leaves.
	bool QuitRequested() override;

private:
	void _Attach(int32 id);
	void _Detach(int32 id);
	void _Leave();
	void _Layout();

	TrayHost* fHost;
	std::map<int32, BView*> fViews;
};
