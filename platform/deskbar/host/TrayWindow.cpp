#include "TrayWindow.h"

#include <AppDefs.h>
#include <Application.h>
#include <Screen.h>
#include <View.h>

#include "Backend.h"
#include "TrayHost.h"

namespace {

constexpr float kItemSize = 16;
constexpr float kGap = 2;

} // namespace

TrayWindow::TrayWindow(TrayHost* host)
    : BWindow(BRect(0, 0, kItemSize - 1, kItemSize - 1), kTitle, B_NO_BORDER_WINDOW_LOOK,
          B_FLOATING_ALL_WINDOW_FEEL,
          B_NOT_MOVABLE | B_NOT_RESIZABLE | B_NOT_CLOSABLE | B_NOT_ZOOMABLE | B_NOT_MINIMIZABLE |
              B_AVOID_FOCUS | B_WILL_ACCEPT_FIRST_CLICK,
          B_ALL_WORKSPACES),
      fHost(host)
{
	// On a display: docked into the desktop's tray, or a small window of
	// its own while none runs.
	_SetRole(platform::WindowRole::kTray, {});
	_Layout();
}

TrayWindow::~TrayWindow()
{
	// Items still here go with the window, each detached before it is
	// deleted, as on removal.
	for (auto& [id, view] : fViews) {
		RemoveChild(view);
		delete view;
	}
}

void TrayWindow::MessageReceived(BMessage* message)
{
	switch (message->what) {
		case kAttachItem:
			_Attach(message->GetInt32("id", 0));
			break;
		case kDetachItem:
			_Detach(message->GetInt32("id", 0));
			break;
		case kLeave:
			_Leave();
			break;
		default:
			BWindow::MessageReceived(message);
	}
}

bool TrayWindow::QuitRequested()
{
	return false;
}

void TrayWindow::_Attach(int32 id)
{
	BView* view = fHost->TakePendingView(id);
	if (view == nullptr)
		return;
	fViews[id] = view;
	AddChild(view);
	_Layout();
}

void TrayWindow::_Detach(int32 id)
{
	auto found = fViews.find(id);
	if (found == fViews.end())
		return;
	BView* view = found->second;
	fViews.erase(found);
	RemoveChild(view);
	delete view;
	_Layout();
}

void TrayWindow::_Leave()
{
	for (auto& [id, view] : fViews) {
		RemoveChild(view);
		delete view;
	}
	fViews.clear();
	if (be_app != nullptr)
		be_app->PostMessage(B_QUIT_REQUESTED);
	Quit();
}

// Items side by side from the left, in the order of their ids; the window
// sits in the top right corner of the screen.
void TrayWindow::_Layout()
{
	float x = 0;
	float height = kItemSize - 1;
	for (auto& [id, view] : fViews) {
		view->MoveTo(x, 0);
		x += view->Frame().Width() + 1 + kGap;
		if (view->Frame().Height() > height)
			height = view->Frame().Height();
	}
	float width = fViews.empty() ? kItemSize - 1 : x - kGap - 1;
	ResizeTo(width, height);
	BRect screen = BScreen(B_MAIN_SCREEN_ID).Frame();
	MoveTo(screen.right - width, screen.top);
}
