#include "MenuWindow.h"

#include <algorithm>
#include <cmath>

#include <InterfaceDefs.h>
#include <MenuItem.h>
#include <OS.h>
#include <PopUpMenu.h>
#include <View.h>
#include <platform/VirtualClock.h>

#include <interface/Backend.h>
#include <interface/DisplayScale.h>
#include <interface/WindowPrivate.h>

#include "ControlLook.h"

namespace platform {

namespace {

constexpr float kMinWidth = 60.0f;
constexpr float kRightPadding = 20.0f;

// Where a menu of `size` (from 0, 0) opens for the pointer at `where`. Its
// corner goes at the pointer, and where it does not fit below the pointer
// it opens above it, where it does not fit to the right it opens to the
// left: flipped, never pushed, so that the pointer is on its border and no
// item lies under it (a release there must choose nothing). A screen too
// small for that in one direction gets the menu pushed along the other
// one's border line only, which keeps the pointer on the border; too small
// in both, the menu opens on the side with more room and may leave it.
BRect PlaceMenu(BRect size, BPoint where, BRect screen)
{
	const float width = size.Width();
	const float height = size.Height();
	const float x = std::round(where.x);
	const float y = std::round(where.y);
	const bool right = x + width <= screen.right;
	const bool left = x - width >= screen.left;
	const bool below = y + height <= screen.bottom;
	const bool above = y - height >= screen.top;
	auto pushed = [](float at, float extent, float low, float high) {
		return std::max(low, std::min(at, high - extent));
	};
	float menuLeft;
	float menuTop;
	if (below || above) {
		menuTop = below ? y : y - height;
		if (right || left)
			menuLeft = right ? x : x - width;
		else
			menuLeft = pushed(x, width, screen.left, screen.right);
	} else if (right || left) {
		menuLeft = right ? x : x - width;
		menuTop = pushed(y, height, screen.top, screen.bottom);
	} else {
		menuTop = screen.bottom - y >= y - screen.top ? y : y - height;
		menuLeft = pushed(x, width, screen.left, screen.right);
	}
	return size.OffsetToCopy(menuLeft, menuTop);
}

// Lays the rows out in a column and gives the window's frame on screen.
BRect LayOut(std::vector<MenuWindow::Row>& rows, BPoint where)
{
	BView measure(BRect(0, 0, 0, 0), nullptr, 0, 0);
	ControlLook& look = ControlLook::Current();
	float width = kMinWidth;
	for (const MenuWindow::Row& row : rows)
		width = std::max(
		    width, look.MenuItemInset() + measure.StringWidth(row.label.String()) + kRightPadding);
	width = std::ceil(width);
	// Rows lie inside a border of one pixel, which is all the pointer may
	// touch when the menu opens.
	float top = 1;
	for (MenuWindow::Row& row : rows) {
		float height = row.separator ? look.MenuSeparatorHeight() : look.MenuRowHeight(&measure);
		row.frame = BRect(1, top, width - 2, top + height - 1);
		top += height;
	}
	return PlaceMenu(BRect(0, 0, width - 1, top), where, ScreenFrameInUnits());
}

std::vector<BString> Labels(const std::vector<MenuWindow::Row>& rows)
{
	std::vector<BString> labels;
	for (const MenuWindow::Row& row : rows)
		labels.push_back(row.separator ? BString() : row.label);
	return labels;
}

// The one view of a menu window: it draws the rows and turns the mouse and
// keys into a choice.
class MenuView : public BView {
public:
	explicit MenuView(BRect frame) : BView(frame, "menu", B_FOLLOW_ALL, B_WILL_DRAW)
	{
		SetViewColor(ui_color(B_MENU_BACKGROUND_COLOR));
	}

	void Draw(BRect) override
	{
		MenuWindow* window = _Window();
		ControlLook& look = ControlLook::Current();
		look.DrawMenuBackground(this, Bounds());
		const std::vector<MenuWindow::Row>& rows = window->Rows();
		for (size_t i = 0; i < rows.size(); i++) {
			const MenuWindow::Row& row = rows[i];
			if (row.separator) {
				look.DrawMenuSeparator(this, row.frame);
				continue;
			}
			uint32 state = ControlLook::StateBits({.enabled = row.enabled,
			    .activated = static_cast<int32>(i) == window->Selected(),
			    .marked = row.marked});
			look.DrawMenuItem(this, row.frame, row.label.String(), state);
		}
	}

	void MouseDown(BPoint where) override
	{
		fPressed = true;
		_Window()->Select(_Window()->RowAt(where));
	}

	void MouseMoved(BPoint where, uint32, const BMessage*) override
	{
		MenuWindow* window = _Window();
		int32 row = window->RowAt(where);
		window->Select(row);
		// The pointer was taken onto an item: a move of a few pixels, not
		// the jitter of a hand that holds the button still.
		const BPoint from = window->OpenedAt();
		if (row >= 0 &&
		    std::max(std::fabs(where.x - from.x), std::fabs(where.y - from.y)) >= kTrackDistance)
			fTracked = true;
	}

	void MouseUp(BPoint where) override
	{
		MenuWindow* window = _Window();
		int32 row = window->RowAt(where);
		bool pressedHere = fPressed;
		fPressed = false;
		// The release of the press that opened the menu chooses only what
		// the pointer was taken to since: the menu opens with the pointer on
		// its border, so an item under a release that was never moved to is
		// there by accident. Such a release, quick or held, leaves the menu
		// open to be chosen from, as people expect of a right-click; one
		// that tracked through the menu and ends over no item closes it.
		if (pressedHere || fTracked) {
			if (row >= 0 && window->Rows()[static_cast<size_t>(row)].enabled) {
				window->Choose(row);
				return;
			}
		}
		if (!pressedHere && fTracked && !window->OpenAnyway())
			window->Close();
	}

	void KeyDown(const char* bytes, int32 numBytes) override
	{
		if (numBytes != 1)
			return;
		MenuWindow* window = _Window();
		int32 count = static_cast<int32>(window->Rows().size());
		switch (bytes[0]) {
			case B_ESCAPE:
				window->Close();
				break;
			case B_ENTER:
				window->Choose(window->Selected());
				break;
			case B_UP_ARROW:
			case B_DOWN_ARROW: {
				int32 step = bytes[0] == B_UP_ARROW ? -1 : 1;
				int32 index = window->Selected();
				// At most one pass over the rows, skipping what cannot be chosen.
				for (int32 tries = 0; tries < count; tries++) {
					index = index < 0 ? (step > 0 ? 0 : count - 1) : (index + step + count) % count;
					const MenuWindow::Row& row = window->Rows()[static_cast<size_t>(index)];
					if (!row.separator && row.enabled) {
						window->Select(index);
						break;
					}
				}
				break;
			}
		}
	}

private:
	static constexpr float kTrackDistance = 4.0f;

	MenuWindow* _Window() const { return static_cast<MenuWindow*>(Window()); }

	bool fPressed = false;
	bool fTracked = false;
};

} // namespace

MenuWindow::MenuWindow(const char* title, BPoint where, std::vector<Row> rows, Options options)
    : BWindow(LayOut(rows, where), title, B_NO_BORDER_WINDOW_LOOK, B_FLOATING_ALL_WINDOW_FEEL,
          B_NOT_MOVABLE | B_NOT_CLOSABLE | B_NOT_ZOOMABLE | B_NOT_MINIMIZABLE | B_NOT_RESIZABLE |
              B_AVOID_FOCUS | B_ASYNCHRONOUS_CONTROLS),
      fRows(std::move(rows)), fOptions(std::move(options)), fOpenedAt(where)
{
	WindowPrivate::SetRole(this, WindowRole::kMenu, Labels(fRows));
	// A menu opened by a view (in its mouse hook, say) is that view's
	// window's: the display may place it by that window (a tray icon's menu
	// opens beside its panel).
	if (auto* opener = dynamic_cast<BWindow*>(LooperForThread(find_thread(nullptr))))
		WindowPrivate::SetOpener(this, opener, where);
	MenuView* view = new MenuView(Bounds());
	AddChild(view);
	view->MakeFocus(true);
}

MenuWindow::~MenuWindow()
{
	int32 chosen = fChosen;
	std::shared_ptr<IdleWait> wait = fOptions.wait;
	BPopUpMenu* menu = fOptions.destroyMenu;
	WindowPrivate::WhenDestroyed(this, [wait, chosen, menu] {
		delete menu;
		if (wait)
			wait->Release(chosen);
	});
}

void MenuWindow::DispatchMessage(BMessage* message, BHandler* handler)
{
	if (handler == this && message->what == kClickChoice) {
		int32 index;
		if (message->FindInt32("index", &index) == B_OK && index >= 0 &&
		    static_cast<size_t>(index) < fRows.size()) {
			BPoint center(std::floor((fRows[static_cast<size_t>(index)].frame.left +
			                             fRows[static_cast<size_t>(index)].frame.right) /
			                         2),
			    std::floor((fRows[static_cast<size_t>(index)].frame.top +
			                   fRows[static_cast<size_t>(index)].frame.bottom) /
			               2));
			// Posted as the display posts a click: in device pixels.
			center = ToDevice(center, WindowPrivate::ScaleOf(this));
			BMessage down = MakeMouseMessage(B_MOUSE_DOWN, center, B_PRIMARY_MOUSE_BUTTON);
			BMessage up = MakeMouseMessage(B_MOUSE_UP, center, 0);
			PostMessage(&down);
			PostMessage(&up);
		}
		return;
	}
	BWindow::DispatchMessage(message, handler);
}

void MenuWindow::WindowActivated(bool active)
{
	if (!active)
		Close();
}

int32 MenuWindow::RowAt(BPoint point) const
{
	for (size_t i = 0; i < fRows.size(); i++) {
		if (!fRows[i].separator && fRows[i].frame.Contains(point))
			return static_cast<int32>(i);
	}
	return -1;
}

void MenuWindow::Select(int32 index)
{
	if (index == fSelected)
		return;
	fSelected = index;
	if (ChildAt(0) != nullptr)
		ChildAt(0)->Invalidate();
}

void MenuWindow::Choose(int32 index)
{
	if (fClosing || index < 0 || static_cast<size_t>(index) >= fRows.size())
		return;
	const Row& row = fRows[static_cast<size_t>(index)];
	if (row.separator || !row.enabled)
		return;
	fChosen = index;
	if (fOptions.deliversMessage)
		InvokePresentedItem(row, index);
	Close();
}

void MenuWindow::Close()
{
	if (fClosing)
		return;
	fClosing = true;
	Quit();
}

} // namespace platform
