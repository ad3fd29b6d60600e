#include <Window.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include <AppDefs.h>
#include <Button.h>
#include <Control.h>
#include <Message.h>
#include <OS.h>
#include <View.h>

#include <application/LooperPrivate.h>
#include <interface/Backend.h>
#include <interface/Canvas.h>
#include <interface/DisplayScale.h>
#include <interface/ProgramIdentity.h>
#include <interface/TabViewPrivate.h>

#include "AccessibleTree.h"
#include "AlertGuard.h"
#include "KeyOffer.h"

namespace {

// Redraws what was invalidated; posted once however often views invalidate,
// as the platform's own work (LooperPrivate.h): a window whose thread waits
// for an answer is still redrawn.
constexpr uint32 kUpdate = '_UPD';

// The longest side of a canvas, in device pixels; both forms of CanvasSide() hold to it.
constexpr int32 kMaxCanvasSide = 16384;

// Shown windows of the modal-all feel, which block input to all others.
// Only compared, never followed.
std::mutex sModalLock;
std::vector<const BWindow*> sModalWindows;

int32 CanvasSide(float extent)
{
	// An empty or undefined extent gives no pixels. Otherwise a side is one more than the extent,
	// as both edges count: 99 gives 100.
	if (std::isnan(extent) || extent < 0)
		return 0;
	return static_cast<int32>(std::min<long>(std::lround(extent) + 1, kMaxCanvasSide));
}

// The canvas's side in device pixels for a window `extent` units wide.
int32 CanvasSide(float extent, int32 scale)
{
	// An extent of 99 at scale 2 gives 200. One of 9999 would give 20000 and is held to
	// kMaxCanvasSide. A scale below 1 counts as 1.
	return static_cast<int32>(std::min<long>(
	    static_cast<long>(CanvasSide(extent)) * std::max<int32>(scale, 1), kMaxCanvasSide));
}

// What a display redrew, widened to whole units, as the device pixels
// they cover.
BRect DeviceArea(BRect area, int32 scale)
{
	if (scale <= 1)
		return area;
	return platform::ToDevice(BRect(std::floor(area.left), std::floor(area.top),
	                              std::ceil(area.right), std::ceil(area.bottom)),
	    scale);
}

BRect RoundRect(BRect rect)
{
	return BRect(std::round(rect.left), std::round(rect.top), std::round(rect.right),
	    std::round(rect.bottom));
}

BRect Union(BRect a, BRect b)
{
	// An invalid rectangle stands for no area at all. Joining it with | would stretch the result
	// towards its meaningless corners.
	if (!a.IsValid())
		return b;
	if (!b.IsValid())
		return a;
	return a | b;
}

// The deepest shown view under `point` (in `view`'s coordinates); the last
// child added lies on top.
BView* ViewAt(BView* view, BPoint point)
{
	// Goes from the top child down and enters the first one hit, with the point moved into that
	// child's coordinates. Siblings beneath it are not tried.
	for (int32 i = view->CountChildren() - 1; i >= 0; i--) {
		BView* child = view->ChildAt(i);
		if (child->IsHidden(nullptr) || !child->Frame().Contains(point))
			continue;
		return ViewAt(child, point - child->Frame().LeftTop());
	}
	return view;
}

// The label of the button that Escape presses.
constexpr const char* kCancelLabel = "Cancel";

// Lists the views that Tab visits, each parent before its children and siblings in list order. A
// hidden view hides its whole subtree from the list; a disabled control is left out, but its
// children are still looked at.
void CollectNavigable(BView* view, std::vector<BView*>& views)
{
	for (int32 i = 0; i < view->CountChildren(); i++) {
		BView* child = view->ChildAt(i);
		if (child->IsHidden(nullptr))
			continue;
		BControl* control = dynamic_cast<BControl*>(child);
		if ((child->Flags() & B_NAVIGABLE) != 0 && (control == nullptr || control->IsEnabled()))
			views.push_back(child);
		CollectNavigable(child, views);
	}
}

} // namespace

// What the next update has to do, with `lock` guarding every other field. `invalid` must be
// redrawn and presented, `drawn` is already on the canvas and only needs presenting, and `posted`
// says that a kUpdate is on its way.
struct BWindow::UpdateState {
	std::mutex lock;
	BRect invalid;
	BRect drawn;
	bool posted = false;
	std::function<void()> whenDestroyed;
};

// #pragma mark - construction

BWindow::BWindow(BRect frame, const char* title, window_type type, uint32 flags, uint32 workspace)
    : BLooper(title), fType(type), fRole(platform::WindowRole::kNormal)
{
	window_look look = B_TITLED_WINDOW_LOOK;
	window_feel feel = B_NORMAL_WINDOW_FEEL;
	// The older way to describe a window: one type stands for a look and a feel. Types not listed
	// get a titled look and a normal feel.
	switch (type) {
		case B_MODAL_WINDOW:
			look = B_MODAL_WINDOW_LOOK;
			feel = B_MODAL_APP_WINDOW_FEEL;
			break;
		case B_DOCUMENT_WINDOW:
			look = B_DOCUMENT_WINDOW_LOOK;
			break;
		case B_BORDERED_WINDOW:
			look = B_BORDERED_WINDOW_LOOK;
			break;
		case B_FLOATING_WINDOW:
			look = B_FLOATING_WINDOW_LOOK;
			feel = B_FLOATING_APP_WINDOW_FEEL;
			break;
		default:
			break;
	}
	_InitData(frame, title, look, feel, flags, workspace);
}

BWindow::BWindow(BRect frame, const char* title, window_look look, window_feel feel, uint32 flags,
    uint32 workspace)
    : BLooper(title), fRole(platform::WindowRole::kNormal)
{
	// The reverse of the mapping above, from the look alone; the feel has no say. A look without a
	// matching type gives B_UNTYPED_WINDOW.
	switch (look) {
		case B_MODAL_WINDOW_LOOK:
			fType = B_MODAL_WINDOW;
			break;
		case B_DOCUMENT_WINDOW_LOOK:
			fType = B_DOCUMENT_WINDOW;
			break;
		case B_BORDERED_WINDOW_LOOK:
			fType = B_BORDERED_WINDOW;
			break;
		case B_FLOATING_WINDOW_LOOK:
			fType = B_FLOATING_WINDOW;
			break;
		case B_TITLED_WINDOW_LOOK:
			fType = B_TITLED_WINDOW;
			break;
		default:
			fType = B_UNTYPED_WINDOW;
			break;
	}
	_InitData(frame, title, look, feel, flags, workspace);
}

void BWindow::_InitData(BRect frame, const char* title, window_look look, window_feel feel,
    uint32 flags, uint32 workspace)
{
	fTitle = title;
	fFrame = RoundRect(frame);
	fLook = look;
	fFeel = feel;
	fFlags = flags;
	fWorkspaces = workspace;
	fUpdate = std::make_unique<UpdateState>();
	fKeyGuard = std::make_unique<platform::AlertGuard>();
	int32 scale =
	    std::clamp<int32>(platform::CurrentBackend().ScaleFactor(), 1, platform::kMaxScale);
	fCanvas = platform::Canvas::Create(
	    CanvasSide(fFrame.Width(), scale), CanvasSide(fFrame.Height(), scale), scale);

	// The top view covers the window; the window's children are its children.
	fTopView = new BView(Bounds(), nullptr, B_FOLLOW_ALL, B_WILL_DRAW);
	fTopView->fViewColor = ui_color(B_PANEL_BACKGROUND_COLOR);
	fTopView->fWindow = this;
	AddHandler(fTopView);
	fTopView->SetNextHandler(this);

	platform::NativeWindowSpec spec;
	spec.title = fTitle;
	spec.frame = platform::ToDevice(fFrame, scale);
	spec.scale = scale;
	spec.type = fType;
	spec.look = fLook;
	spec.feel = fFeel;
	spec.flags = fFlags;
	spec.target = BMessenger(this);
	spec.program = platform::IdentityOfProgram(platform::CallerProgramFile());
	fNative = platform::CurrentBackend().CreateWindow(spec);
	platform::accessibility::WindowMade(this, spec.program->className);
}

BWindow::~BWindow()
{
	platform::accessibility::WindowGone(this);
	// The views go first, while the window is still whole: their hooks and
	// destructors may use it.
	if (fTopView != nullptr) {
		// The same order as in BView::RemoveChild(): the hooks first, then the unlinking, then the
		// delete, which takes the children along.
		fTopView->_Detach();
		fTopView->_CallAllDetached();
		fTopView->_Unlink();
		delete fTopView;
		fTopView = nullptr;
	}
	{
		std::lock_guard<std::mutex> lock(sModalLock);
		// A window left in this list would keep blocking the input of the others after its death.
		sModalWindows.erase(
		    std::remove(sModalWindows.begin(), sModalWindows.end(), this), sModalWindows.end());
	}
	fNative.reset();
	fCanvas.reset();
	std::function<void()> callback;
	{
		std::lock_guard<std::mutex> lock(fUpdate->lock);
		// Moved out under the lock but called after it is released, so that the callback does not
		// run with the mutex held.
		callback = std::move(fUpdate->whenDestroyed);
	}
	if (callback)
		callback();
}

void BWindow::_SetRole(platform::WindowRole role, const std::vector<BString>& choices)
{
	fRole = role;
	if (fNative)
		fNative->SetRole(role, choices);
}

void BWindow::_WhenDestroyed(std::function<void()> callback)
{
	std::lock_guard<std::mutex> lock(fUpdate->lock);
	fUpdate->whenDestroyed = std::move(callback);
}

// #pragma mark - messages

void BWindow::DispatchMessage(BMessage* message, BHandler* handler)
{
	if (handler == this) {
		switch (message->what) {
			case kUpdate:
				_HandleUpdate();
				return;
			case B_MOUSE_DOWN:
			case B_MOUSE_UP:
			case B_MOUSE_MOVED: {
				// The display's pixels become the program's units here, so
				// the views (and whoever reads the message) see only units.
				BPoint where;
				if (_Scale() > 1 && message->FindPoint("where", &where) == B_OK)
					message->ReplacePoint("where", platform::FromDevice(where, _Scale()));
				_HandleMouse(message);
				return;
			}
			case B_KEY_DOWN:
			case B_KEY_UP:
				_HandleKey(message);
				return;
			case platform::kWindowShown: {
				int64 when;
				bool frameFollows = false;
				message->FindBool("frame", &frameFollows);
				if (message->FindInt64("when", &when) == B_OK)
					fKeyGuard->Mapped(when, frameFollows);
				// What the display now says of the window (the frame it
				// shows it in) is told to assistive technology.
				platform::accessibility::WindowChanged(this);
				return;
			}
			case platform::kFirstFrameShown: {
				int64 when;
				if (message->FindInt64("when", &when) == B_OK)
					fKeyGuard->FirstFrame(when);
				return;
			}
			case platform::kScaleChanged: {
				int32 scale;
				if (message->FindInt32("scale", &scale) == B_OK)
					_SetScale(scale);
				return;
			}
			case platform::accessibility::kRequest:
				platform::accessibility::HandleRequest(this, message);
				return;
			case B_WINDOW_ACTIVATED: {
				bool active;
				if (message->FindBool("active", &active) == B_OK && active != fActive) {
					fActive = active;
					if (active && fFocus == nullptr)
						_FocusFirst();
					WindowActivated(active);
					platform::accessibility::WindowChanged(this);
				}
				return;
			}
			case B_WINDOW_MOVED: {
				BPoint where;
				if (message->FindPoint("where", &where) == B_OK) {
					where = platform::FromDevice(where, _Scale());
					_FrameChanged(
					    fFrame.OffsetToCopy(std::round(where.x), std::round(where.y)), true);
				}
				return;
			}
			case B_WINDOW_RESIZED: {
				float width;
				float height;
				if (message->FindFloat("width", &width) == B_OK &&
				    message->FindFloat("height", &height) == B_OK && width >= 0 && height >= 0) {
					width = platform::ExtentFromDevice(width, _Scale());
					height = platform::ExtentFromDevice(height, _Scale());
					BRect frame = fFrame;
					frame.right = frame.left + std::round(width);
					frame.bottom = frame.top + std::round(height);
					_FrameChanged(frame, true);
				}
				return;
			}
		}
	}
	BLooper::DispatchMessage(message, handler);
}

bool BWindow::_TakesFirst(BMessage* message, BHandler* handler)
{
	// A key that assistive technology takes (a screen reader's command) is
	// not the window's, whatever the window would make of it; what it
	// leaves goes on with the window's own rules (an alert's quiet time).
	return handler == this && (message->what == B_KEY_DOWN || message->what == B_KEY_UP) &&
	       platform::accessibility::KeyTaken(*message);
}

void BWindow::MessageReceived(BMessage* message)
{
	BLooper::MessageReceived(message);
}

bool BWindow::_AcceptsInput() const
{
	// A window whose thread waits for an answer (an alert it opened) is
	// blocked by it: what it was sent meanwhile is not kept for later.
	if (platform::LooperPrivate::IsWaiting(this))
		return false;
	if (fRole == platform::WindowRole::kMenu || fFeel == B_MODAL_ALL_WINDOW_FEEL)
		return true;
	std::lock_guard<std::mutex> lock(sModalLock);
	return sModalWindows.empty();
}

void BWindow::_HandleMouse(BMessage* message)
{
	BPoint where;
	if (message->FindPoint("where", &where) != B_OK)
		return;
	int32 buttons = 0;
	message->FindInt32("buttons", &buttons);
	// Stored before the modal check, so that BView::GetMouse() stays current even while the window
	// is blocked.
	fMousePoint = where;
	fMouseButtons = static_cast<uint32>(buttons);
	if (!_AcceptsInput())
		return;
	switch (message->what) {
		case B_MOUSE_DOWN: {
			BView* view = FindView(where);
			// The view pressed gets the moves and the release that follow.
			fMouseView = view;
			if (view != nullptr)
				view->MouseDown(where - view->_OffsetInWindow());
			break;
		}
		case B_MOUSE_UP: {
			// The release goes to the view that was pressed, wherever the mouse is now. That view
			// is held until the last button is up, so with two buttons down the first release does
			// not let it go.
			BView* view = fMouseView != nullptr ? fMouseView : FindView(where);
			if (buttons == 0)
				fMouseView = nullptr;
			if (view != nullptr)
				view->MouseUp(where - view->_OffsetInWindow());
			break;
		}
		case B_MOUSE_MOVED: {
			BView* under = FindView(where);
			BView* view = fMouseView != nullptr ? fMouseView : under;
			// Tells the view just left, unless it is the one that gets this move below and hears
			// of the exit there.
			if (fLastMouseMovedView != nullptr && fLastMouseMovedView != under &&
			    fLastMouseMovedView != view) {
				fLastMouseMovedView->MouseMoved(
				    where - fLastMouseMovedView->_OffsetInWindow(), B_EXITED_VIEW, nullptr);
			}
			if (view != nullptr) {
				// While a pressed view A holds the mouse and the pointer goes over to B, A first
				// gets B_EXITED_VIEW, as it was the last one under the mouse. On later moves over
				// B it gets B_OUTSIDE_VIEW.
				uint32 transit = B_INSIDE_VIEW;
				if (view != under)
					transit = view == fLastMouseMovedView ? B_EXITED_VIEW : B_OUTSIDE_VIEW;
				else if (view != fLastMouseMovedView)
					transit = B_ENTERED_VIEW;
				view->MouseMoved(where - view->_OffsetInWindow(), transit, nullptr);
			}
			fLastMouseMovedView = under;
			break;
		}
	}
}

void BWindow::_HandleKey(BMessage* message)
{
	const char* bytes = nullptr;
	if (message->FindString("bytes", &bytes) != B_OK || bytes[0] == '\0')
		return;
	int32 length = static_cast<int32>(strlen(bytes));
	if (!_AcceptsInput())
		return;
	// A key that would press the Cancel (Escape, or any key while it has
	// the focus) is not taken as the window appears, nor while held down
	// since before: it was meant for another window.
	BButton* escape = _EscapeButton();
	if (message->what == B_KEY_UP)
		fKeyGuard->KeyUp(*message);
	else if (escape != nullptr &&
	         ((bytes[0] == B_ESCAPE && bytes[1] == '\0') || fFocus == escape) &&
	         !fKeyGuard->TakeKeyDown(*message))
		return;
	if (message->what == B_KEY_UP) {
		if (fFocus != nullptr)
			fFocus->KeyUp(bytes, length);
		return;
	}
	int32 modifiers = 0;
	message->FindInt32("modifiers", &modifiers);
	if (platform::SwitchTabsForKey(fTopView, fFocus, bytes[0], static_cast<uint32>(modifiers)))
		return;
	if (bytes[0] == B_TAB && _FocusNext((modifiers & B_SHIFT_KEY) != 0))
		return;
	if (bytes[0] == B_ESCAPE && bytes[1] == '\0' && escape != nullptr) {
		escape->_Press();
		return;
	}
	if (fFocus != nullptr) {
		fFocus->KeyDown(bytes, length);
		return;
	}
	if (bytes[0] == B_ENTER && fDefaultButton != nullptr)
		fDefaultButton->_Press();
}

bool BWindow::_FocusNext(bool backwards)
{
	std::vector<BView*> views;
	CollectNavigable(fTopView, views);
	if (views.empty())
		return false;
	auto current = std::find(views.begin(), views.end(), fFocus);
	size_t count = views.size();
	size_t index;
	// If the focus is not in the list, Tab starts at the first view and Shift+Tab at the last.
	if (current == views.end())
		index = backwards ? count - 1 : 0;
	else {
		size_t at = static_cast<size_t>(current - views.begin());
		// Wraps round at both ends. Going back from 0 among three views gives (0 + 3 - 1) % 3 = 2;
		// adding the count first keeps the unsigned value from falling below zero.
		index = backwards ? (at + count - 1) % count : (at + 1) % count;
	}
	// Goes through MakeFocus() and not _SetFocus(), so that a view's own override runs.
	views[index]->MakeFocus(true);
	return true;
}

// The focus a window takes when it comes to the front with none, as a
// dialog does: its default button, else the first view the keyboard reaches.
void BWindow::_FocusFirst()
{
	if (fRole != platform::WindowRole::kNormal && fRole != platform::WindowRole::kAlert)
		return;
	std::vector<BView*> views;
	CollectNavigable(fTopView, views);
	if (views.empty())
		return;
	BView* first = views.front();
	if (std::find(views.begin(), views.end(), fDefaultButton) != views.end())
		first = fDefaultButton;
	first->MakeFocus(true);
}

// The enabled Cancel button that Escape presses, in a window that does not
// hold the whole desktop's input: a break that blocks input is not ended
// by a key. An alert answers Escape itself.
BButton* BWindow::_EscapeButton() const
{
	if (fRole != platform::WindowRole::kNormal || fFeel == B_MODAL_ALL_WINDOW_FEEL)
		return nullptr;
	std::vector<BView*> views;
	CollectNavigable(fTopView, views);
	for (BView* view : views) {
		BButton* button = dynamic_cast<BButton*>(view);
		if (button != nullptr && button->Label() != nullptr &&
		    strcmp(button->Label(), kCancelLabel) == 0)
			return button;
	}
	return nullptr;
}

void BWindow::_SetFocus(BView* view)
{
	if (view == fFocus)
		return;
	BView* old = fFocus;
	// Changed before the old view is told: its MakeFocus(false) comes back to BView::MakeFocus(),
	// which must find that it is no longer the focus, or the two would call each other without
	// end.
	fFocus = view;
	// The old focus hears of the change (a text control commits then).
	if (old != nullptr) {
		old->MakeFocus(false);
		old->Invalidate();
	}
	if (view != nullptr)
		view->Invalidate();
}

// Called when a view leaves the window, possibly from its destructor, so the pointers are simply
// cleared and no hook of the view is called.
void BWindow::_ForgetView(BView* view)
{
	if (fFocus == view)
		fFocus = nullptr;
	if (fMouseView == view)
		fMouseView = nullptr;
	if (fLastMouseMovedView == view)
		fLastMouseMovedView = nullptr;
	if (fDefaultButton != nullptr && static_cast<BView*>(fDefaultButton) == view)
		fDefaultButton = nullptr;
}

// #pragma mark - showing

void BWindow::Show()
{
	Lock();
	bool wasShown = fShowLevel <= 0;
	fShowLevel--;
	bool becameShown = !wasShown && fShowLevel <= 0;
	if (becameShown) {
		_UpdateModalState();
		_Invalidate(Bounds());
		// Keys count from here, and from when the display shows it.
		if (!fKeyGuard->IsShown())
			fKeyGuard->Shown(system_time());
	}
	// The thread starts (and counts as busy with the first redraw) before
	// the display shows the window, so that whoever sees it shown can wait
	// for it to settle. It dispatches once this call lets go of the lock.
	if (!fEverShown) {
		fEverShown = true;
		Run();
	}
	if (becameShown && fNative)
		fNative->Show();
	Unlock();
}

void BWindow::Hide()
{
	Lock();
	bool wasShown = fShowLevel <= 0;
	fShowLevel++;
	// Only the step from shown to hidden does anything; further calls just count.
	if (wasShown && fShowLevel > 0) {
		if (fNative)
			fNative->Hide();
		_UpdateModalState();
		// Nothing is redrawn: the tree changes all the same.
		platform::accessibility::WindowChanged(this);
	}
	Unlock();
}

bool BWindow::IsHidden() const
{
	return fShowLevel > 0;
}

// Brings the shared list in line with this window's level and feel. It must follow each change of
// either, and calling it again without a change does nothing.
void BWindow::_UpdateModalState()
{
	bool blocks = fShowLevel <= 0 && fFeel == B_MODAL_ALL_WINDOW_FEEL;
	std::lock_guard<std::mutex> lock(sModalLock);
	auto found = std::find(sModalWindows.begin(), sModalWindows.end(), this);
	if (blocks && found == sModalWindows.end())
		sModalWindows.push_back(this);
	else if (!blocks && found != sModalWindows.end())
		sModalWindows.erase(found);
}

void BWindow::FrameMoved(BPoint) {}

void BWindow::FrameResized(float, float) {}

void BWindow::WindowActivated(bool) {}

void BWindow::Activate(bool active)
{
	BMessage message(B_WINDOW_ACTIVATED);
	message.AddBool("active", active);
	PostMessage(&message);
}

// #pragma mark - views

void BWindow::AddChild(BView* child, BView* before)
{
	fTopView->AddChild(child, before);
}

bool BWindow::RemoveChild(BView* child)
{
	return fTopView->RemoveChild(child);
}

int32 BWindow::CountChildren() const
{
	return fTopView->CountChildren();
}

BView* BWindow::ChildAt(int32 index) const
{
	return fTopView->ChildAt(index);
}

BView* BWindow::FindView(const char* name) const
{
	// Starts with the children, so the top view, which the program did not add, is not found.
	for (int32 i = 0; i < fTopView->CountChildren(); i++) {
		if (BView* found = fTopView->ChildAt(i)->FindView(name))
			return found;
	}
	return nullptr;
}

BView* BWindow::FindView(BPoint point) const
{
	// Inside the bounds there is always an answer, at least the top view; outside them there is
	// none.
	if (!Bounds().Contains(point))
		return nullptr;
	return ViewAt(fTopView, point);
}

void BWindow::SetDefaultButton(BButton* button)
{
	if (button == fDefaultButton)
		return;
	BButton* old = fDefaultButton;
	fDefaultButton = button;
	if (old != nullptr)
		old->Invalidate();
	if (button != nullptr)
		button->Invalidate();
}

// #pragma mark - geometry

BRect BWindow::Bounds() const
{
	return BRect(0, 0, fFrame.Width(), fFrame.Height());
}

void BWindow::MoveTo(BPoint where)
{
	_FrameChanged(fFrame.OffsetToCopy(std::round(where.x), std::round(where.y)), false);
}

void BWindow::MoveBy(float dx, float dy)
{
	MoveTo(fFrame.LeftTop() + BPoint(dx, dy));
}

void BWindow::ResizeTo(float width, float height)
{
	// An undefined size is refused, while a negative one becomes 0 below.
	if (std::isnan(width) || std::isnan(height))
		return;
	BRect frame = fFrame;
	frame.right = frame.left + std::round(std::max(width, 0.0f));
	frame.bottom = frame.top + std::round(std::max(height, 0.0f));
	_FrameChanged(frame, false);
}

void BWindow::ResizeBy(float dx, float dy)
{
	ResizeTo(fFrame.Width() + dx, fFrame.Height() + dy);
}

void BWindow::CenterOnScreen()
{
	BRect screen = platform::ScreenFrameInUnits();
	// Rounded down to whole units. On a screen of width 1919 a window of width 399 starts at (1919
	// - 399) / 2 = 760, which leaves 760 units free on each side.
	MoveTo(std::floor(screen.left + (screen.Width() - fFrame.Width()) / 2),
	    std::floor(screen.top + (screen.Height() - fFrame.Height()) / 2));
}

void BWindow::_FrameChanged(BRect frame, bool fromBackend)
{
	// A frame that is already in place ends here, so a report from the display of a change this
	// window asked for has no further effect.
	if (frame == fFrame)
		return;
	BRect old = fFrame;
	fFrame = frame;
	if (!fromBackend && fNative)
		fNative->SetFrame(platform::ToDevice(fFrame, _Scale()));
	bool resized = frame.Width() != old.Width() || frame.Height() != old.Height();
	if (resized) {
		// The canvas gets its new size before the views do and before the hooks run, so that
		// whatever they draw finds room. Setting the top view's frame passes the change on to the
		// children by their resizing modes.
		fCanvas->Resize(
		    CanvasSide(fFrame.Width(), _Scale()), CanvasSide(fFrame.Height(), _Scale()));
		fTopView->_SetFrame(Bounds());
		_Invalidate(Bounds());
		FrameResized(fFrame.Width(), fFrame.Height());
	}
	if (frame.LeftTop() != old.LeftTop())
		FrameMoved(frame.LeftTop());
}

BPoint BWindow::ConvertToScreen(BPoint point) const
{
	return point + fFrame.LeftTop();
}

void BWindow::ConvertToScreen(BPoint* point) const
{
	*point = ConvertToScreen(*point);
}

BRect BWindow::ConvertToScreen(BRect rect) const
{
	return rect.OffsetByCopy(fFrame.left, fFrame.top);
}

void BWindow::ConvertToScreen(BRect* rect) const
{
	*rect = ConvertToScreen(*rect);
}

BPoint BWindow::ConvertFromScreen(BPoint point) const
{
	return point - fFrame.LeftTop();
}

void BWindow::ConvertFromScreen(BPoint* point) const
{
	*point = ConvertFromScreen(*point);
}

BRect BWindow::ConvertFromScreen(BRect rect) const
{
	return rect.OffsetByCopy(-fFrame.left, -fFrame.top);
}

void BWindow::ConvertFromScreen(BRect* rect) const
{
	*rect = ConvertFromScreen(*rect);
}

// #pragma mark - properties

void BWindow::SetTitle(const char* title)
{
	fTitle = title;
	SetName(title);
	if (fNative)
		fNative->SetTitle(fTitle.String());
}

status_t BWindow::SetFlags(uint32 flags)
{
	fFlags = flags;
	if (fNative)
		fNative->SetFlags(flags);
	return B_OK;
}

status_t BWindow::SetLook(window_look look)
{
	fLook = look;
	return B_OK;
}

status_t BWindow::SetFeel(window_feel feel)
{
	// A feel that is not in this list is refused and nothing changes.
	switch (feel) {
		case B_NORMAL_WINDOW_FEEL:
		case B_MODAL_APP_WINDOW_FEEL:
		case B_MODAL_SUBSET_WINDOW_FEEL:
		case B_MODAL_ALL_WINDOW_FEEL:
		case B_FLOATING_APP_WINDOW_FEEL:
		case B_FLOATING_SUBSET_WINDOW_FEEL:
		case B_FLOATING_ALL_WINDOW_FEEL:
			break;
		default:
			return B_BAD_VALUE;
	}
	fFeel = feel;
	if (fNative)
		fNative->SetFeel(feel);
	// A window already on screen may become modal-all or stop being so, and the list must follow
	// at once.
	_UpdateModalState();
	return B_OK;
}

bool BWindow::IsModal() const
{
	return fFeel == B_MODAL_APP_WINDOW_FEEL || fFeel == B_MODAL_SUBSET_WINDOW_FEEL ||
	       fFeel == B_MODAL_ALL_WINDOW_FEEL;
}

bool BWindow::IsFloating() const
{
	return fFeel == B_FLOATING_APP_WINDOW_FEEL || fFeel == B_FLOATING_SUBSET_WINDOW_FEEL ||
	       fFeel == B_FLOATING_ALL_WINDOW_FEEL;
}

// #pragma mark - drawing

void BWindow::_Invalidate(BRect windowRect)
{
	BRect area = RoundRect(windowRect) & Bounds();
	if (!area.IsValid())
		return;
	{
		std::lock_guard<std::mutex> lock(fUpdate->lock);
		// One rectangle is kept for all requests, so two distant small areas also redraw what lies
		// between them.
		fUpdate->invalid = Union(fUpdate->invalid, area);
	}
	// Called after the lock is released, because _PostUpdate() takes the same mutex, which is not
	// recursive.
	_PostUpdate();
}

// For drawing done outside a redraw: the pixels are on the canvas already, so the area is only
// presented and no Draw() is called for it.
void BWindow::_Drawn(BRect windowRect)
{
	BRect area = windowRect & Bounds();
	if (!area.IsValid())
		return;
	{
		std::lock_guard<std::mutex> lock(fUpdate->lock);
		fUpdate->drawn = Union(fUpdate->drawn, area);
	}
	_PostUpdate();
}

void BWindow::_PostUpdate()
{
	{
		std::lock_guard<std::mutex> lock(fUpdate->lock);
		if (fUpdate->posted)
			return;
		fUpdate->posted = true;
	}
	platform::LooperPrivate::PostPlatformMessage(this, BMessage(kUpdate));
}

bool BWindow::NeedsUpdate() const
{
	std::lock_guard<std::mutex> lock(fUpdate->lock);
	return fUpdate->invalid.IsValid();
}

void BWindow::UpdateIfNeeded()
{
	// Redraws at once, but only in the window's own thread or with the window locked, since the
	// views are used without further locking. Otherwise it does nothing and the posted message
	// does the work.
	if (LooperForThread(find_thread(nullptr)) == this || IsLocked())
		_HandleUpdate();
}

void BWindow::_HandleUpdate()
{
	BRect invalid;
	BRect drawn;
	{
		// Takes the areas and clears the flag before drawing. What Draw() invalidates then counts
		// as new and posts another kUpdate, and is not lost when this one ends.
		std::lock_guard<std::mutex> lock(fUpdate->lock);
		invalid = fUpdate->invalid;
		drawn = fUpdate->drawn;
		fUpdate->invalid = BRect();
		fUpdate->drawn = BRect();
		fUpdate->posted = false;
	}
	if (invalid.IsValid())
		_Redraw(invalid);
	BRect present = Union(invalid, drawn);
	if (present.IsValid() && fNative)
		fNative->Present(*fCanvas, DeviceArea(present, _Scale()));
	if (present.IsValid())
		_CanvasPresented(present);
	// What shows changed: so may what assistive technology is told.
	if (invalid.IsValid())
		platform::accessibility::WindowChanged(this);
}

// The part _ClipInWindow() lets views draw in. During a redraw that is the dirty rectangle, so a
// view cannot paint over what is not being redrawn.
BRect BWindow::_UpdateClip() const
{
	return fInRedraw ? fRedrawClip : Bounds();
}

void BWindow::_Redraw(BRect dirty)
{
	fInRedraw = true;
	fRedrawClip = dirty;
	_DrawView(fTopView, dirty);
	fInRedraw = false;
	// Puts the clip back to the whole window after the views have narrowed it one by one.
	fCanvas->GetPainter().SetClip(Bounds());
}

void BWindow::_DrawView(BView* view, BRect dirty)
{
	if (view->fHiddenLevel > 0)
		return;
	BRect clip = view->_ClipInWindow();
	if (!clip.IsValid())
		return;
	platform::Painter& painter = fCanvas->GetPainter();
	if (view->fViewColor != B_TRANSPARENT_COLOR) {
		// A status icon's views stand on the desktop's panel: their colour
		// is kept with no alpha, so that a backend that can show the panel
		// through the icon does, and one that cannot shows the colour.
		painter.SetClip(clip);
		if (fRole == platform::WindowRole::kStatusIcon) {
			rgb_color backdrop = view->fViewColor;
			backdrop.alpha = 0;
			painter.FillBackdrop(clip, backdrop);
		} else {
			painter.FillRect(clip, view->fViewColor, B_OP_COPY);
		}
	}
	if ((view->fFlags & B_WILL_DRAW) != 0) {
		BPoint offset = view->_OffsetInWindow();
		view->Draw(clip.OffsetByCopy(-offset.x, -offset.y));
	}
	// By index: Draw() may change the children.
	for (size_t i = 0; i < view->fChildren.size(); i++)
		_DrawView(view->fChildren[i], dirty);
}

void BWindow::_SetScale(int32 scale)
{
	// A scale out of range or equal to the current one is ignored, so the canvas is not replaced
	// for nothing.
	if (scale < 1 || scale > platform::kMaxScale || scale == _Scale())
		return;
	// The frame in units stays the same and no frame hook runs; only the number of pixels behind
	// it changes. The new canvas holds none of the old drawing, so the whole window is invalidated
	// below.
	fCanvas = platform::Canvas::Create(
	    CanvasSide(fFrame.Width(), scale), CanvasSide(fFrame.Height(), scale), scale);
	if (fNative)
		fNative->SetFrame(platform::ToDevice(fFrame, scale));
	_Invalidate(Bounds());
}

// The canvas is the only place where the scale is kept. Without a canvas it counts as 1.
int32 BWindow::_Scale() const
{
	return fCanvas ? fCanvas->Scale() : 1;
}
