#include "TrayWindow.h"

#include <string>

#include <AppDefs.h>
#include <Application.h>
#include <InterfaceDefs.h>
#include <Screen.h>
#include <View.h>

#include <interface/Backend.h>
#include <interface/Canvas.h>
#include <interface/DisplayScale.h>
#include <interface/MenuPresenter.h>
#include <interface/ProgramIdentity.h>
#include <interface/WindowPrivate.h>

#include "TrayHost.h"
#include "TrayPresenter.h"

namespace {

constexpr float kItemSize = 16;
constexpr float kGap = 2;

using platform::sni::ClickMenu;

// Sees the pop-up menu that a click for the panel opens: takes its items
// (the panel shows them), or moves it to where the panel wants it.
class PanelMenu : public platform::MenuPresenter {
public:
	PanelMenu(ClickMenu menu, BPoint at) : fMenu(menu), fAt(at) {}

	bool Present(
	    const char*, BPoint* where, const std::vector<platform::PresentedMenuItem>& items) override
	{
		if (fMenu == ClickMenu::kCapture) {
			fItems = items;
			fTaken = true;
			return true;
		}
		// The panel and the display give screen pixels; menus take units.
		platform::Backend& backend = platform::CurrentBackend();
		BPoint pointer;
		if (fMenu == ClickMenu::kAt)
			*where = platform::FromDevice(fAt, backend.ScaleFactor());
		else if (fMenu == ClickMenu::kAtPointer && backend.PointerPosition(&pointer))
			*where = platform::FromDevice(pointer, backend.ScaleFactor());
		return false;
	}

	std::vector<platform::PresentedMenuItem> fItems;
	bool fTaken = false;

private:
	ClickMenu fMenu;
	BPoint fAt;
};

} // namespace

TrayWindow::TrayWindow(TrayHost* host, bool waitForBus)
    : BWindow(BRect(0, 0, kItemSize - 1, kItemSize - 1), kTitle, B_NO_BORDER_WINDOW_LOOK,
          B_FLOATING_ALL_WINDOW_FEEL,
          B_NOT_MOVABLE | B_NOT_RESIZABLE | B_NOT_CLOSABLE | B_NOT_ZOOMABLE | B_NOT_MINIMIZABLE |
              B_AVOID_FOCUS | B_WILL_ACCEPT_FIRST_CLICK,
          B_ALL_WORKSPACES),
      fHost(host)
{
	// On a display: docked into the desktop's tray, or a small window of
	// its own while none runs.
	platform::WindowPrivate::SetRole(this, platform::WindowRole::kStatusIcon, {});
	_Layout();
	// One level of hiding more than a new window has: Show() then runs the
	// thread but puts nothing on the display.
	if (waitForBus) {
		fHiddenForBus = true;
		Hide();
	}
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
		case kClickItem:
			_Click(message);
			break;
		case kShowHere:
			_ShowHere(message->GetBool("here", true));
			break;
		case platform::kWindowLost:
			fHost->TrayWindowLost();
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
	fDrawn.erase(id);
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
	_UpdateProgram();
	BRect screen = BScreen(B_MAIN_SCREEN_ID).Frame();
	MoveTo(screen.right - width, screen.top);
}

// The window shows its items: while they all come from one program, the
// desktop is told it is that program's (a tray proxy names the icon by
// it), else the host's own.
void TrayWindow::_UpdateProgram()
{
	std::string file;
	for (auto& [id, view] : fViews) {
		std::string of = platform::ProgramFileOf(view);
		if (!file.empty() && of != file) {
			file.clear();
			break;
		}
		file = of;
	}
	if (file.empty())
		file = platform::ProgramFileOf(nullptr);
	if (platform::NativeWindow* native = platform::WindowPrivate::NativeOf(this))
		native->SetProgram(platform::IdentityOfProgram(file));
}

// A click as the panel asks for it, through the window's normal mouse path,
// so that the view does what it does on a click.
void TrayWindow::_Click(const BMessage* message)
{
	int32 id = message->GetInt32("id", 0);
	auto menu = static_cast<ClickMenu>(message->GetInt32("menu", 0));
	auto found = fViews.find(id);
	if (found == fViews.end()) {
		if (menu == ClickMenu::kCapture)
			fHost->ItemMenu(id, {}, false);
		return;
	}
	BRect frame = found->second->Frame();
	BPoint centre((frame.left + frame.right) / 2, (frame.top + frame.bottom) / 2);
	centre.x = static_cast<float>(static_cast<int32>(centre.x));
	centre.y = static_cast<float>(static_cast<int32>(centre.y));
	auto buttons = static_cast<uint32>(message->GetInt32("buttons", B_PRIMARY_MOUSE_BUTTON));
	BPoint at;
	message->FindPoint("at", &at);
	PanelMenu presenter(menu, at);
	{
		platform::ScopedMenuPresenter scope(&presenter);
		// As the display would post it: in the window's device pixels.
		BPoint device = platform::ToDevice(centre, platform::WindowPrivate::ScaleOf(this));
		BMessage down = platform::MakeMouseMessage(B_MOUSE_DOWN, device, buttons);
		DispatchMessage(&down, this);
		BMessage up = platform::MakeMouseMessage(B_MOUSE_UP, device, 0);
		DispatchMessage(&up, this);
	}
	if (menu == ClickMenu::kCapture)
		fHost->ItemMenu(id, std::move(presenter.fItems), presenter.fTaken);
}

void TrayWindow::_ShowHere(bool here)
{
	if (here == !fHiddenForBus)
		return;
	fHiddenForBus = !here;
	if (here)
		Show();
	else
		Hide();
}

// What each item's view drew, for the host to offer on the bus.
void TrayWindow::_CanvasPresented(BRect dirty)
{
	if (!fHost->WantsPixels())
		return;
	platform::Canvas* canvas = platform::WindowPrivate::CanvasOf(this);
	const uint32* pixels = canvas->Pixels();
	for (auto& [id, view] : fViews) {
		if (!view->Frame().Intersects(dirty))
			continue;
		// The item's device pixels: at a scale, more than its units.
		BRect frame = platform::ToDevice(view->Frame(), platform::WindowPrivate::ScaleOf(this));
		int32 left = static_cast<int32>(frame.left);
		int32 top = static_cast<int32>(frame.top);
		platform::sni::ViewPixels drawn;
		drawn.width = static_cast<int32>(frame.Width()) + 1;
		drawn.height = static_cast<int32>(frame.Height()) + 1;
		if (left < 0 || top < 0 || left + drawn.width > canvas->Width() ||
		    top + drawn.height > canvas->Height())
			continue;
		drawn.background = view->ViewColor();
		drawn.pixels.reserve(static_cast<size_t>(drawn.width) * drawn.height);
		for (int32 y = 0; y < drawn.height; y++) {
			const uint32* row = pixels + static_cast<size_t>(top + y) * canvas->Width() + left;
			drawn.pixels.insert(drawn.pixels.end(), row, row + drawn.width);
		}
		// Only news wakes the bus thread.
		if (fDrawn[id] == drawn)
			continue;
		fDrawn[id] = drawn;
		fHost->ItemDrew(id, std::move(drawn));
	}
}
