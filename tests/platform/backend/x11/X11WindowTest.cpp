// Windows of the interface kit on a real X server (Xvfb, started by the test
// program on a display number of its own), looked at by a second client and
// driven with xdotool the way a person drives them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <Alert.h>
#include <AppDefs.h>
#include <Button.h>
#include <InterfaceDefs.h>
#include <MenuItem.h>
#include <PopUpMenu.h>
#include <TextControl.h>
#include <Screen.h>
#include <View.h>
#include <Window.h>
#include <platform/VirtualClock.h>
#include <platform/X11.h>

#include <interface/Backend.h>
#include <interface/Canvas.h>
#include <interface/WindowPrivate.h>
#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include "FakeTrayManager.h"
#include "MissingTool.h"
#include "SelectionPeer.h"
#include "TestEnvironment.h"
#include "X11TestSupport.h"

using namespace std::chrono_literals;
using x11test::Observer;
using x11test::WaitUntil;
using x11test::Xdotool;

namespace {

constexpr int kScreenWidth = 3200;
constexpr int kScreenHeight = 2200;

// One X server for the program: the process's backend connects once.
class XServerEnvironment : public testing::Environment {
public:
	void SetUp() override
	{
		if (!x11test::Xvfb::Available())
			return;
		fServer = std::make_unique<x11test::Xvfb>();
		if (!fServer->Start(kScreenWidth, kScreenHeight)) {
			fServer.reset();
			return;
		}
		fDisplay = std::make_unique<testsupport::ScopedEnv>("DISPLAY", fServer->Display());
		fBackend = std::make_unique<testsupport::ScopedEnv>("BPLATFORM_BACKEND", std::nullopt);
		platform::UseDisplayBackend();
	}
	void TearDown() override {}

	static std::string Display() { return sServer ? sServer->fServer->Display() : ""; }
	static bool Running() { return sServer != nullptr && sServer->fServer != nullptr; }

	static XServerEnvironment* sServer;

private:
	std::unique_ptr<x11test::Xvfb> fServer;
	// The whole program talks to this server.
	std::unique_ptr<testsupport::ScopedEnv> fDisplay;
	std::unique_ptr<testsupport::ScopedEnv> fBackend;
};

XServerEnvironment* XServerEnvironment::sServer =
    static_cast<XServerEnvironment*>(testing::AddGlobalTestEnvironment(new XServerEnvironment));

// What reached a view, as the view saw it.
struct Input {
	uint32 what = 0;
	BPoint where;
	BPoint screen;
	uint32 buttons = 0;
	int32 clicks = 0;
	std::string bytes;
	uint32 modifiers = 0;
	// The display's own view of a key.
	int32 key = 0;
	int32 keysym = 0;
	int32 keycode = 0;
	int32 state = 0;
	std::string keyName;
};

class InputLog {
public:
	void Add(const Input& input)
	{
		std::lock_guard<std::mutex> lock(fLock);
		fInputs.push_back(input);
	}
	std::vector<Input> Inputs() const
	{
		std::lock_guard<std::mutex> lock(fLock);
		return fInputs;
	}
	std::vector<Input> Of(uint32 what) const
	{
		std::vector<Input> result;
		for (const Input& input : Inputs()) {
			if (input.what == what)
				result.push_back(input);
		}
		return result;
	}
	std::string Text() const
	{
		std::string text;
		for (const Input& input : Of(B_KEY_DOWN))
			text += input.bytes;
		return text;
	}
	bool WaitFor(uint32 what, size_t count, std::chrono::milliseconds timeout = 5000ms) const
	{
		return WaitUntil([&] { return Of(what).size() >= count; }, timeout);
	}

private:
	mutable std::mutex fLock;
	std::vector<Input> fInputs;
};

// A view in one colour that writes down its mouse and keys.
class ProbeView : public BView {
public:
	ProbeView(BRect frame, rgb_color color, InputLog* log)
	    : BView(frame, "probe", B_FOLLOW_ALL, B_WILL_DRAW), fColor(color), fLog(log)
	{
		SetViewColor(color);
	}

	void SetColor(rgb_color color)
	{
		fColor = color;
		SetViewColor(color);
		Invalidate();
	}

	void Draw(BRect) override
	{
		SetHighColor(fColor);
		FillRect(Bounds());
	}

	void MouseDown(BPoint where) override
	{
		Input input;
		input.what = B_MOUSE_DOWN;
		input.where = where;
		input.screen = ConvertToScreen(where);
		BPoint location;
		GetMouse(&location, &input.buttons, true);
		if (BMessage* message = Window()->CurrentMessage())
			message->FindInt32("clicks", &input.clicks);
		fLog->Add(input);
	}

	void KeyDown(const char* bytes, int32 numBytes) override
	{
		Input input;
		input.what = B_KEY_DOWN;
		input.bytes.assign(bytes, static_cast<size_t>(numBytes));
		if (BMessage* message = Window()->CurrentMessage()) {
			int32 modifiers = 0;
			message->FindInt32("modifiers", &modifiers);
			input.modifiers = static_cast<uint32>(modifiers);
			message->FindInt32("key", &input.key);
			message->FindInt32("be:keysym", &input.keysym);
			message->FindInt32("be:keycode", &input.keycode);
			message->FindInt32("be:key_state", &input.state);
			const char* name = nullptr;
			if (message->FindString("be:key_name", &name) == B_OK)
				input.keyName = name;
		}
		fLog->Add(input);
	}

private:
	rgb_color fColor;
	InputLog* fLog;
};

// A window with one probe view over its bounds.
class ProbeWindow : public BWindow {
public:
	ProbeWindow(BRect frame, const char* title, uint32 flags, window_feel feel, rgb_color color,
	    InputLog* log, platform::WindowRole role = platform::WindowRole::kNormal)
	    : BWindow(frame, title, B_TITLED_WINDOW, flags)
	{
		if (role != platform::WindowRole::kNormal)
			platform::WindowPrivate::SetRole(this, role, {});
		SetFeel(feel);
		fView = new ProbeView(Bounds(), color, log);
		AddChild(fView);
		fView->MakeFocus(true);
	}

	ProbeView* View() const { return fView; }

private:
	ProbeView* fView;
};

// Closes a window at the end of a test, if it is still there.
class Closer {
public:
	explicit Closer(BWindow* window) : fMessenger(window) {}
	~Closer()
	{
		BLooper* looper = nullptr;
		if (fMessenger.Target(&looper) != nullptr && looper != nullptr && fMessenger.LockTarget())
			looper->Quit();
	}

private:
	BMessenger fMessenger;
};

uint32 Rgb(rgb_color color)
{
	return (static_cast<uint32>(color.red) << 16) | (color.green << 8) | color.blue;
}

class X11WindowTest : public testing::Test {
protected:
	void SetUp() override
	{
		if (!XServerEnvironment::Running())
			LW_MISSING_TOOL("Xvfb is not installed: no X server to test against");
		ASSERT_STREQ(platform::CurrentBackend().Name(), "x11");
		fObserver = std::make_unique<Observer>(Display());
		ASSERT_TRUE(fObserver->IsOpen());
	}

	void TearDown() override
	{
		// Windows closed by the test end on their own threads: let them
		// finish before the next test, or the process, goes on.
		EXPECT_TRUE(platform::WaitForIdle());
	}

	static std::string Display() { return XServerEnvironment::Display(); }
	Observer& X() { return *fObserver; }

	// Shows a window and waits until it is on screen; its X window.
	xcb_window_t ShowAndFind(BWindow* window)
	{
		std::string title = window->Title();
		window->Show();
		xcb_window_t id = X().WaitForWindow(title);
		EXPECT_NE(id, XCB_NONE) << title;
		EXPECT_TRUE(WaitUntil([&] { return X().IsViewable(id); })) << title;
		return id;
	}

	bool WaitForPixel(xcb_window_t id, int x, int y, uint32 rgb)
	{
		return WaitUntil([&] {
			std::optional<uint32_t> pixel = X().PixelAt(id, x, y);
			return pixel.has_value() && (*pixel & 0xffffff) == rgb;
		});
	}

	bool Click(int x, int y, const char* button = "1")
	{
		return Xdotool(
		    Display(), {"mousemove", std::to_string(x), std::to_string(y), "click", button});
	}

	bool WaitGone(const std::string& title)
	{
		return WaitUntil([&] { return X().FindByName(title) == XCB_NONE; });
	}

	// What a window manager sends when the user uses a window's close
	// control.
	void RequestClose(xcb_window_t id)
	{
		char buffer[32] = {};
		auto message = reinterpret_cast<xcb_client_message_event_t*>(buffer);
		message->response_type = XCB_CLIENT_MESSAGE;
		message->format = 32;
		message->window = id;
		message->type = X().Atom("WM_PROTOCOLS");
		message->data.data32[0] = X().Atom("WM_DELETE_WINDOW");
		message->data.data32[1] = XCB_CURRENT_TIME;
		xcb_send_event(X().Xcb(), 0, id, XCB_EVENT_MASK_NO_EVENT, buffer);
		xcb_flush(X().Xcb());
	}

	std::unique_ptr<Observer> fObserver;
};

const rgb_color kRed = {200, 30, 40, 255};
const rgb_color kBlue = {20, 60, 210, 255};
const rgb_color kGreen = {30, 170, 60, 255};

// #pragma mark - windows and their hints

TEST_F(X11WindowTest, TitledWindowsCarryTheirNameAndHints)
{
	struct Case {
		const char* title;
		uint32 flags;
		window_feel feel;
		bool fixedSize;
		uint32 functions; // _MOTIF_WM_HINTS functions
		bool above;
		bool modal;
	};
	const Case cases[] = {
	    // A break window: moves, nothing else; floating above all.
	    {"MicroPause Status", 0x84062, B_FLOATING_ALL_WINDOW_FEEL, true, 4, true, false},
	    // The same, blocking.
	    {"Rest Break Status", 0x84062, B_MODAL_ALL_WINDOW_FEEL, true, 4, true, true},
	    // An ordinary window: move, resize, minimise, maximise, close.
	    {"Plain Window", 0, B_NORMAL_WINDOW_FEEL, false, 4 | 2 | 8 | 16 | 32, false, false},
	};
	xcb_atom_t netWmName = X().Atom("_NET_WM_NAME");
	xcb_atom_t utf8 = X().Atom("UTF8_STRING");
	xcb_atom_t motif = X().Atom("_MOTIF_WM_HINTS");
	xcb_atom_t protocols = X().Atom("WM_PROTOCOLS");
	xcb_atom_t deleteWindow = X().Atom("WM_DELETE_WINDOW");
	xcb_atom_t netState = X().Atom("_NET_WM_STATE");
	xcb_atom_t above = X().Atom("_NET_WM_STATE_ABOVE");
	xcb_atom_t modal = X().Atom("_NET_WM_STATE_MODAL");
	InputLog log;
	for (const Case& c : cases) {
		SCOPED_TRACE(c.title);
		auto* window =
		    new ProbeWindow(BRect(100, 100, 349, 299), c.title, c.flags, c.feel, kGreen, &log);
		Closer closer(window);
		xcb_window_t id = ShowAndFind(window);
		ASSERT_NE(id, XCB_NONE);

		EXPECT_EQ(X().StringProperty(id, XCB_ATOM_WM_NAME), c.title);
		xcb_atom_t type = XCB_NONE;
		std::vector<uint8_t> name = X().Property(id, netWmName, &type);
		EXPECT_EQ(std::string(name.begin(), name.end()), c.title);
		EXPECT_EQ(type, utf8);
		std::string wmClass = X().StringProperty(id, XCB_ATOM_WM_CLASS);
		EXPECT_GE(std::count(wmClass.begin(), wmClass.end(), '\0'), 2) << "instance and class";

		std::vector<uint32_t> hints = X().Property32(id, XCB_ATOM_WM_NORMAL_HINTS);
		ASSERT_GE(hints.size(), 9u);
		bool hasMinMax = (hints[0] & 16) != 0 && (hints[0] & 32) != 0;
		EXPECT_EQ(hasMinMax, c.fixedSize);
		if (c.fixedSize) {
			EXPECT_EQ(hints[5], 250u);
			EXPECT_EQ(hints[6], 200u);
			EXPECT_EQ(hints[7], 250u);
			EXPECT_EQ(hints[8], 200u);
		}
		std::vector<uint32_t> motifHints = X().Property32(id, motif);
		ASSERT_EQ(motifHints.size(), 5u);
		EXPECT_TRUE(motifHints[0] & 1) << "functions are given";
		EXPECT_EQ(motifHints[1], c.functions);

		std::vector<uint32_t> offered = X().Property32(id, protocols);
		EXPECT_NE(std::find(offered.begin(), offered.end(), deleteWindow), offered.end())
		    << "WM_DELETE_WINDOW is always offered";
		std::vector<uint32_t> states = X().Property32(id, netState);
		EXPECT_EQ(std::find(states.begin(), states.end(), above) != states.end(), c.above);
		EXPECT_EQ(std::find(states.begin(), states.end(), modal) != states.end(), c.modal);

		Observer::Geometry geometry = X().GeometryOf(id);
		EXPECT_EQ(geometry.x, 100);
		EXPECT_EQ(geometry.y, 100);
		EXPECT_EQ(geometry.width, 250);
		EXPECT_EQ(geometry.height, 200);
	}
}

TEST_F(X11WindowTest, CloseRequestsAreRefusedForWindowsThatCannotClose)
{
	InputLog log;
	auto* fixed = new ProbeWindow(
	    BRect(100, 100, 349, 299), "Not Closable", 0x84062, B_NORMAL_WINDOW_FEEL, kGreen, &log);
	Closer closeFixed(fixed);
	auto* plain = new ProbeWindow(
	    BRect(400, 100, 649, 299), "Closable", 0, B_NORMAL_WINDOW_FEEL, kBlue, &log);
	Closer closePlain(plain);
	xcb_window_t fixedId = ShowAndFind(fixed);
	xcb_window_t plainId = ShowAndFind(plain);

	RequestClose(fixedId);
	RequestClose(plainId);
	// The second request is handled after the first: once the closable
	// window has gone, the other one has had its answer.
	EXPECT_TRUE(WaitGone("Closable"));
	EXPECT_NE(X().FindByName("Not Closable"), XCB_NONE);
	EXPECT_TRUE(X().IsViewable(fixedId));
}

TEST_F(X11WindowTest, ScreenFrameIsTheMainMonitor)
{
	EXPECT_EQ(BScreen(B_MAIN_SCREEN_ID).Frame(), BRect(0, 0, kScreenWidth - 1, kScreenHeight - 1));
}

// #pragma mark - pixels

TEST_F(X11WindowTest, PixelsOnScreenMatchTheCanvas)
{
	InputLog log;
	auto* window = new BWindow(BRect(200, 150, 399, 349), "Quadrants", B_TITLED_WINDOW, 0);
	Closer closer(window);
	auto* left = new ProbeView(BRect(0, 0, 99, 199), kRed, &log);
	auto* right = new ProbeView(BRect(100, 0, 199, 99), kBlue, &log);
	auto* corner = new ProbeView(BRect(100, 100, 199, 199), kGreen, &log);
	window->AddChild(left);
	window->AddChild(right);
	window->AddChild(corner);
	xcb_window_t id = ShowAndFind(window);

	struct Point {
		int x;
		int y;
		rgb_color color;
	};
	const Point points[] = {{0, 0, kRed}, {99, 199, kRed}, {100, 0, kBlue}, {199, 99, kBlue},
	    {100, 100, kGreen}, {199, 199, kGreen}};
	for (const Point& p : points)
		EXPECT_TRUE(WaitForPixel(id, p.x, p.y, Rgb(p.color))) << p.x << "," << p.y;

	// A redraw shows too.
	ASSERT_TRUE(window->Lock());
	right->SetColor(kGreen);
	window->Unlock();
	EXPECT_TRUE(WaitForPixel(id, 150, 50, Rgb(kGreen)));
	EXPECT_TRUE(WaitForPixel(id, 50, 50, Rgb(kRed)));

	// And what an Expose asks for comes from the backend's copy.
	xcb_clear_area(X().Xcb(), 1, id, 0, 0, 0, 0);
	xcb_flush(X().Xcb());
	EXPECT_TRUE(WaitForPixel(id, 10, 10, Rgb(kRed)));
	EXPECT_TRUE(WaitForPixel(id, 150, 150, Rgb(kGreen)));
}

TEST_F(X11WindowTest, BigWindowsPresentWithoutLosingTheConnection)
{
	InputLog log;
	auto* window = new ProbeWindow(
	    BRect(0, 0, 2999, 1999), "Big Window", 0, B_NORMAL_WINDOW_FEEL, kBlue, &log);
	Closer closer(window);
	xcb_window_t id = ShowAndFind(window);
	EXPECT_TRUE(WaitForPixel(id, 2999, 1999, Rgb(kBlue)));
	EXPECT_TRUE(WaitForPixel(id, 0, 0, Rgb(kBlue)));
	ASSERT_TRUE(window->Lock());
	window->View()->SetColor(kRed);
	window->Unlock();
	EXPECT_TRUE(WaitForPixel(id, 1500, 1000, Rgb(kRed)));

	// The connection still serves new windows.
	auto* small = new ProbeWindow(
	    BRect(3000, 2000, 3099, 2099), "After Big", 0, B_NORMAL_WINDOW_FEEL, kGreen, &log);
	Closer closeSmall(small);
	xcb_window_t smallId = ShowAndFind(small);
	EXPECT_TRUE(WaitForPixel(smallId, 50, 50, Rgb(kGreen)));
}

TEST_F(X11WindowTest, BigImagesGoInBandsWithoutSharedMemory)
{
	// A backend of its own that must use plain put-image requests.
	std::unique_ptr<platform::Backend> backend;
	{
		testsupport::ScopedEnv noSharedMemory("BPLATFORM_X11_NO_SHM", "1");
		backend = platform::CreateX11Backend(Display().c_str());
	}
	ASSERT_NE(backend, nullptr);
	std::unique_ptr<platform::Canvas> canvas = platform::Canvas::Create(3000, 2000);
	canvas->GetPainter().SetClip(BRect(0, 0, 2999, 1999));
	canvas->GetPainter().FillRect(BRect(0, 0, 2999, 1999), kGreen, B_OP_COPY);
	canvas->GetPainter().FillRect(BRect(0, 1990, 2999, 1999), kRed, B_OP_COPY);

	platform::NativeWindowSpec spec;
	spec.title = "Banded";
	spec.frame = BRect(0, 0, 2999, 1999);
	std::unique_ptr<platform::NativeWindow> native = backend->CreateWindow(spec);
	native->Present(*canvas, BRect(0, 0, 2999, 1999));
	native->Show();
	xcb_window_t id = X().WaitForWindow("Banded");
	ASSERT_NE(id, XCB_NONE);
	EXPECT_TRUE(WaitForPixel(id, 0, 0, Rgb(kGreen)));
	EXPECT_TRUE(WaitForPixel(id, 2999, 1989, Rgb(kGreen)));
	EXPECT_TRUE(WaitForPixel(id, 2999, 1999, Rgb(kRed)));
	// A part of it again.
	canvas->GetPainter().FillRect(BRect(1000, 500, 1999, 1499), kBlue, B_OP_COPY);
	native->Present(*canvas, BRect(1000, 500, 1999, 1499));
	EXPECT_TRUE(WaitForPixel(id, 1500, 1000, Rgb(kBlue)));
	EXPECT_TRUE(WaitForPixel(id, 999, 1000, Rgb(kGreen)));
	native.reset();
	EXPECT_TRUE(WaitGone("Banded"));
}

// #pragma mark - input

TEST_F(X11WindowTest, ClicksReachTheViewWithTheirButtons)
{
	InputLog log;
	auto* window =
	    new ProbeWindow(BRect(300, 200, 499, 399), "Clicks", 0, B_NORMAL_WINDOW_FEEL, kGreen, &log);
	Closer closer(window);
	ShowAndFind(window);

	struct Case {
		std::vector<std::string> xdotool;
		uint32 buttons;
	};
	const Case cases[] = {
	    {{"click", "1"}, B_PRIMARY_MOUSE_BUTTON},
	    {{"click", "3"}, B_SECONDARY_MOUSE_BUTTON},
	    {{"click", "2"}, B_TERTIARY_MOUSE_BUTTON},
	    // The second press while the first is held reports both.
	    {{"mousedown", "1", "mousedown", "3", "mouseup", "3", "mouseup", "1"},
	        B_PRIMARY_MOUSE_BUTTON | B_SECONDARY_MOUSE_BUTTON},
	};
	int x = 340;
	for (const Case& c : cases) {
		size_t before = log.Of(B_MOUSE_DOWN).size();
		std::vector<std::string> args = {"mousemove", std::to_string(x), "250"};
		args.insert(args.end(), c.xdotool.begin(), c.xdotool.end());
		ASSERT_TRUE(Xdotool(Display(), args));
		size_t downs = c.xdotool.size() == 2 ? 1 : 2;
		ASSERT_TRUE(log.WaitFor(B_MOUSE_DOWN, before + downs));
		Input last = log.Of(B_MOUSE_DOWN).back();
		EXPECT_EQ(last.buttons, c.buttons);
		EXPECT_EQ(last.where, BPoint(x - 300, 50));
		EXPECT_EQ(last.screen, BPoint(x, 250));
		x += 30; // apart, so that no press counts as a double click
	}
}

TEST_F(X11WindowTest, SyntheticClicksCountLikeRealOnes)
{
	// A tray proxy delivers clicks with send_event: they must not be lost.
	InputLog log;
	auto* window = new ProbeWindow(
	    BRect(300, 500, 399, 599), "Synthetic", 0, B_NORMAL_WINDOW_FEEL, kGreen, &log);
	Closer closer(window);
	xcb_window_t id = ShowAndFind(window);
	char buffer[32] = {};
	auto press = reinterpret_cast<xcb_button_press_event_t*>(buffer);
	press->response_type = XCB_BUTTON_PRESS;
	press->detail = 3;
	press->root = X().Root();
	press->event = id;
	press->event_x = 10;
	press->event_y = 20;
	press->root_x = 310;
	press->root_y = 520;
	press->same_screen = 1;
	xcb_send_event(X().Xcb(), 0, id, XCB_EVENT_MASK_BUTTON_PRESS, buffer);
	xcb_flush(X().Xcb());
	ASSERT_TRUE(log.WaitFor(B_MOUSE_DOWN, 1));
	EXPECT_EQ(log.Of(B_MOUSE_DOWN)[0].buttons, static_cast<uint32>(B_SECONDARY_MOUSE_BUTTON));
	EXPECT_EQ(log.Of(B_MOUSE_DOWN)[0].where, BPoint(10, 20));
}

TEST_F(X11WindowTest, TypedKeysArriveAsTextAndEditingCodes)
{
	InputLog log;
	auto* window =
	    new ProbeWindow(BRect(300, 700, 499, 799), "Typing", 0, B_NORMAL_WINDOW_FEEL, kGreen, &log);
	Closer closer(window);
	xcb_window_t id = ShowAndFind(window);
	xcb_set_input_focus(X().Xcb(), XCB_INPUT_FOCUS_POINTER_ROOT, id, XCB_CURRENT_TIME);
	xcb_flush(X().Xcb());

	ASSERT_TRUE(Xdotool(Display(), {"mousemove", "350", "750", "type", "--delay", "5", "Hi 5,x"}));
	ASSERT_TRUE(Xdotool(Display(), {"key", "--delay", "5", "BackSpace", "Delete", "Left", "Right",
	                                   "Home", "End", "Return", "Tab", "Escape", "ctrl+a"}));
	std::string expected = "Hi 5,x";
	for (char code : {B_BACKSPACE, B_DELETE, B_LEFT_ARROW, B_RIGHT_ARROW, B_HOME, B_END, B_ENTER,
	         B_TAB, B_ESCAPE})
		expected += code;
	expected += "a";
	EXPECT_TRUE(WaitUntil([&] { return log.Text() == expected; }))
	    << "got \"" << log.Text() << "\"";
	std::vector<Input> keys = log.Of(B_KEY_DOWN);
	ASSERT_FALSE(keys.empty());
	EXPECT_TRUE(keys[0].modifiers & B_SHIFT_KEY) << "H is typed with shift";
	EXPECT_TRUE(keys.back().modifiers & B_CONTROL_KEY) << "control with a gives a";
	// Each key also as the display tells it (for assistive technology):
	// its keysym and name, its X key code and the X modifier mask.
	EXPECT_EQ(keys[0].keysym, XKB_KEY_H);
	EXPECT_EQ(keys[0].keyName, "H");
	EXPECT_EQ(keys[0].keycode, keys[0].key + 8);
	EXPECT_TRUE(keys[0].state & XCB_MOD_MASK_SHIFT);
	auto escape = std::find_if(
	    keys.begin(), keys.end(), [](const Input& key) { return key.bytes[0] == B_ESCAPE; });
	ASSERT_NE(escape, keys.end());
	EXPECT_EQ(escape->keysym, XKB_KEY_Escape);
	EXPECT_EQ(escape->keyName, "Escape");
	EXPECT_TRUE(keys.back().state & XCB_MOD_MASK_CONTROL);
}

// #pragma mark - feels

TEST_F(X11WindowTest, ModalAllWindowsBlockOtherWindowsUntilTheyClose)
{
	InputLog behindLog;
	InputLog modalLog;
	auto* behind = new ProbeWindow(
	    BRect(100, 1000, 299, 1199), "Behind", 0, B_NORMAL_WINDOW_FEEL, kBlue, &behindLog);
	Closer closeBehind(behind);
	ShowAndFind(behind);
	auto* modal = new ProbeWindow(BRect(600, 1000, 849, 1199), "Blocking Break", 0x84062,
	    B_MODAL_ALL_WINDOW_FEEL, kGreen, &modalLog);
	Closer closeModal(modal);
	ShowAndFind(modal);

	// Nobody else can take the pointer while it shows.
	EXPECT_TRUE(WaitUntil([&] { return X().TryGrabPointer() == XCB_GRAB_STATUS_ALREADY_GRABBED; }));
	ASSERT_TRUE(Click(150, 1050));
	ASSERT_TRUE(Click(700, 1050));
	// The click on the modal window arrives; the one before it, on the other
	// window, never does.
	ASSERT_TRUE(modalLog.WaitFor(B_MOUSE_DOWN, 1));
	EXPECT_EQ(modalLog.Of(B_MOUSE_DOWN)[0].where, BPoint(100, 50));
	EXPECT_TRUE(behindLog.Of(B_MOUSE_DOWN).empty());

	// Closing it gives the pointer back.
	modal->PostMessage(B_QUIT_REQUESTED);
	EXPECT_TRUE(WaitGone("Blocking Break"));
	EXPECT_TRUE(WaitUntil([&] { return X().TryGrabPointer() == XCB_GRAB_STATUS_SUCCESS; }));
	ASSERT_TRUE(Click(160, 1060));
	ASSERT_TRUE(behindLog.WaitFor(B_MOUSE_DOWN, 1));
	EXPECT_EQ(behindLog.Of(B_MOUSE_DOWN)[0].where, BPoint(60, 60));
}

TEST_F(X11WindowTest, AModalWindowTakesTheGrabOnceAnotherProgramLetsGo)
{
	// Another program holds the pointer when the modal window shows: the
	// window keeps trying and blocks input as soon as it is free.
	ASSERT_TRUE(X().GrabInput());
	InputLog behindLog;
	InputLog modalLog;
	auto* behind = new ProbeWindow(
	    BRect(100, 1300, 299, 1499), "Behind Later", 0, B_NORMAL_WINDOW_FEEL, kBlue, &behindLog);
	Closer closeBehind(behind);
	ShowAndFind(behind);
	auto* modal = new ProbeWindow(BRect(600, 1300, 849, 1499), "Late Modal", 0x84062,
	    B_MODAL_ALL_WINDOW_FEEL, kGreen, &modalLog);
	Closer closeModal(modal);
	ShowAndFind(modal);
	X().ReleaseInput();
	EXPECT_TRUE(WaitUntil([&] { return X().TryGrabPointer() == XCB_GRAB_STATUS_ALREADY_GRABBED; }));
	ASSERT_TRUE(Click(150, 1350));
	ASSERT_TRUE(Click(700, 1350));
	ASSERT_TRUE(modalLog.WaitFor(B_MOUSE_DOWN, 1));
	EXPECT_TRUE(behindLog.Of(B_MOUSE_DOWN).empty());
}

// A window that writes down its activation and its frame as it hears them.
class WatchedWindow : public ProbeWindow {
public:
	WatchedWindow(BRect frame, InputLog* log)
	    : ProbeWindow(frame, "Watched", 0, B_NORMAL_WINDOW_FEEL, kBlue, log)
	{
	}
	void WindowActivated(bool active) override
	{
		fActive = active;
		fActivations++;
	}
	std::atomic<bool> fActive{false};
	std::atomic<int32> fActivations{0};
};

TEST_F(X11WindowTest, FocusAndPlaceOnScreenReachTheWindow)
{
	InputLog log;
	auto* window = new WatchedWindow(BRect(900, 100, 1099, 299), &log);
	Closer closer(window);
	xcb_window_t id = ShowAndFind(window);

	xcb_set_input_focus(X().Xcb(), XCB_INPUT_FOCUS_POINTER_ROOT, id, XCB_CURRENT_TIME);
	xcb_flush(X().Xcb());
	EXPECT_TRUE(WaitUntil([&] { return window->fActive.load(); }));
	xcb_set_input_focus(X().Xcb(), XCB_INPUT_FOCUS_POINTER_ROOT, X().Root(), XCB_CURRENT_TIME);
	xcb_flush(X().Xcb());
	EXPECT_TRUE(WaitUntil([&] { return !window->fActive.load(); }));

	// Moved and resized from outside, as a window manager or the user does:
	// the window's frame follows, and so do its screen conversions.
	const uint32_t values[] = {1200, 400, 300, 250};
	xcb_configure_window(X().Xcb(), id,
	    XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
	        XCB_CONFIG_WINDOW_HEIGHT,
	    values);
	xcb_flush(X().Xcb());
	auto frame = [&] {
		window->Lock();
		BRect result = window->Frame();
		window->Unlock();
		return result;
	};
	EXPECT_TRUE(WaitUntil([&] { return frame() == BRect(1200, 400, 1499, 649); }))
	    << frame().left << "," << frame().top << "," << frame().right << "," << frame().bottom;
	ASSERT_TRUE(Click(1250, 450));
	ASSERT_TRUE(log.WaitFor(B_MOUSE_DOWN, 1));
	EXPECT_EQ(log.Of(B_MOUSE_DOWN)[0].where, BPoint(50, 50));
	EXPECT_EQ(log.Of(B_MOUSE_DOWN)[0].screen, BPoint(1250, 450));
	// The view follows the new size, and the screen shows it whole.
	EXPECT_TRUE(WaitForPixel(id, 299, 249, Rgb(kBlue)));
}

// #pragma mark - menus and alerts

// Receives the menu's choices.
class ChoiceLooper : public BLooper {
public:
	ChoiceLooper() : BLooper("choices") {}
	void MessageReceived(BMessage* message) override
	{
		std::lock_guard<std::mutex> lock(fLock);
		fCodes.push_back(message->what);
	}
	std::vector<uint32> Codes()
	{
		std::lock_guard<std::mutex> lock(fLock);
		return fCodes;
	}

private:
	std::mutex fLock;
	std::vector<uint32> fCodes;
};

TEST_F(X11WindowTest, PopUpMenusOpenAtThePointAndCloseOnAClickOutside)
{
	auto* choices = new ChoiceLooper();
	choices->Run();
	BPopUpMenu menu("Pop", false, false);
	menu.AddItem(new BMenuItem("Settings...", new BMessage('LwOs')));
	menu.AddItem(new BMenuItem("About", new BMessage('LWRA')));
	menu.SetTargetForItems(BMessenger(choices));

	menu.Go(BPoint(700, 300), true, true, true);
	xcb_window_t id = X().WaitForWindow("Pop");
	ASSERT_NE(id, XCB_NONE);
	ASSERT_TRUE(WaitUntil([&] { return X().IsViewable(id); }));
	EXPECT_TRUE(X().IsOverrideRedirect(id));
	EXPECT_EQ(X().Property32(id, X().Atom("_NET_WM_WINDOW_TYPE")),
	    std::vector<uint32_t>{X().Atom("_NET_WM_WINDOW_TYPE_POPUP_MENU")});
	Observer::Geometry geometry = X().GeometryOf(id);
	EXPECT_EQ(geometry.x, 700);
	EXPECT_EQ(geometry.y, 300);
	EXPECT_TRUE(WaitUntil([&] { return X().TryGrabPointer() == XCB_GRAB_STATUS_ALREADY_GRABBED; }));

	// A click anywhere else closes it without a choice.
	ASSERT_TRUE(Click(100, 100));
	EXPECT_TRUE(WaitGone("Pop"));
	EXPECT_TRUE(WaitUntil([&] { return X().TryGrabPointer() == XCB_GRAB_STATUS_SUCCESS; }));
	EXPECT_TRUE(choices->Codes().empty());

	// Near the corner it opens above and left of the point, its corner
	// there; a click on an item chooses it.
	menu.Go(BPoint(kScreenWidth - 5, kScreenHeight - 5), true, true, true);
	id = X().WaitForWindow("Pop");
	ASSERT_NE(id, XCB_NONE);
	ASSERT_TRUE(WaitUntil([&] { return X().IsViewable(id); }));
	geometry = X().GeometryOf(id);
	EXPECT_EQ(geometry.x + geometry.width - 1, kScreenWidth - 5);
	EXPECT_EQ(geometry.y + geometry.height - 1, kScreenHeight - 5);
	int rowHeight = geometry.height / 2;
	ASSERT_TRUE(Click(geometry.x + 10, geometry.y + rowHeight + rowHeight / 2));
	EXPECT_TRUE(WaitUntil([&] { return choices->Codes() == std::vector<uint32>{'LWRA'}; }));
	EXPECT_TRUE(WaitGone("Pop"));
	choices->Lock();
	choices->Quit();
}

// Alerts are dialogs that their buttons, Return, Escape and the window
// manager's close control answer once their quiet time is over. Input is
// given a second after the alert showed, past the 750 ms in which it takes
// none.
TEST_F(X11WindowTest, AlertsAreDialogsAnsweredOnceTheirQuietTimeIsOver)
{
	enum How { kClickCancel, kClickOk, kReturn, kEscape, kClose };
	struct Case {
		const char* name;
		How how;
		int32 answer;
	};
	const Case cases[] = {
	    {"click Cancel", kClickCancel, 0},
	    {"click Ok", kClickOk, 1},
	    {"press Return", kReturn, 1},
	    {"press Escape", kEscape, 0},
	    {"the close control", kClose, 0},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		auto* alert = new BAlert("Break", "Time for a Micro Pause", "Cancel", "Ok");
		alert->SetFeel(B_MODAL_ALL_WINDOW_FEEL);
		std::future<int32> answer = std::async(std::launch::async, [alert] { return alert->Go(); });
		xcb_window_t id = X().WaitForWindow("Break");
		ASSERT_NE(id, XCB_NONE);
		ASSERT_TRUE(WaitUntil([&] { return X().IsViewable(id); }));
		const auto shown = std::chrono::steady_clock::now();
		EXPECT_EQ(X().Property32(id, X().Atom("_NET_WM_WINDOW_TYPE")),
		    std::vector<uint32_t>{X().Atom("_NET_WM_WINDOW_TYPE_DIALOG")});
		std::vector<uint32_t> motif = X().Property32(id, X().Atom("_MOTIF_WM_HINTS"));
		ASSERT_EQ(motif.size(), 5u);
		EXPECT_TRUE(motif[1] & 32) << "the window manager may offer to close it";
		// Where the button is on screen, as the alert itself places it.
		ASSERT_TRUE(alert->Lock());
		BButton* button = alert->ButtonAt(c.how == kClickOk ? 1 : 0);
		BRect frame = button->ConvertToScreen(button->Bounds());
		alert->Unlock();
		const int x = static_cast<int>((frame.left + frame.right) / 2);
		const int y = static_cast<int>((frame.top + frame.bottom) / 2);
		std::this_thread::sleep_until(shown + 1s);
		switch (c.how) {
			case kClickCancel:
			case kClickOk:
				ASSERT_TRUE(Click(x, y));
				break;
			case kReturn:
			case kEscape:
				ASSERT_TRUE(Xdotool(Display(), {"key", c.how == kReturn ? "Return" : "Escape"}));
				break;
			case kClose:
				RequestClose(id);
				break;
		}
		ASSERT_EQ(answer.wait_for(5s), std::future_status::ready);
		EXPECT_EQ(answer.get(), c.answer);
		EXPECT_TRUE(WaitGone("Break"));
	}
}

// Return held down from before the alert came: its repeats reach the
// alert, which holds the keyboard, and answer nothing, however long the
// key stays down. The same for a press that came too soon and is held.
TEST_F(X11WindowTest, AKeyHeldFromBeforeTheAlertOrFromItsQuietTimeAnswersNothing)
{
	for (bool fromBefore : {true, false}) {
		SCOPED_TRACE(fromBefore ? "held from before" : "pressed too soon and held");
		if (fromBefore) {
			ASSERT_TRUE(Xdotool(Display(), {"keydown", "Return"}));
		}
		auto* alert = new BAlert("Held", "Want to ShutDown now? ", "Cancel", "Ok");
		alert->SetFeel(B_MODAL_ALL_WINDOW_FEEL);
		std::future<int32> answer = std::async(std::launch::async, [alert] { return alert->Go(); });
		xcb_window_t id = X().WaitForWindow("Held");
		ASSERT_NE(id, XCB_NONE);
		ASSERT_TRUE(WaitUntil([&] { return X().IsViewable(id); }));
		const auto shown = std::chrono::steady_clock::now();
		if (!fromBefore) {
			ASSERT_TRUE(Xdotool(Display(), {"keydown", "Return"}));
		}
		// Repeats come from 660 ms on, 25 a second (the server's default):
		// well more than a second of them.
		EXPECT_NE(answer.wait_until(shown + 2500ms), std::future_status::ready)
		    << "the held key answered";
		ASSERT_TRUE(Xdotool(Display(), {"keyup", "Return"}));
		ASSERT_TRUE(Xdotool(Display(), {"key", "Escape"}));
		ASSERT_EQ(answer.wait_for(5s), std::future_status::ready);
		EXPECT_EQ(answer.get(), 0);
		EXPECT_TRUE(WaitGone("Held"));
	}
}

// A stand-in window manager on a connection of its own: it redirects the
// root's maps and lists what it supports in the root's _NET_SUPPORTED.
// Until it goes, no other window here is mapped but by it.
class StandInManager {
public:
	explicit StandInManager(const std::string& display)
	    : fConnection(xcb_connect(display.c_str(), nullptr)),
	      fRoot(xcb_setup_roots_iterator(xcb_get_setup(fConnection)).data->root)
	{
	}
	~StandInManager()
	{
		if (fListed)
			xcb_delete_property(fConnection, fRoot, Atom("_NET_SUPPORTED"));
		xcb_flush(fConnection);
		xcb_disconnect(fConnection);
	}
	StandInManager(const StandInManager&) = delete;
	StandInManager& operator=(const StandInManager&) = delete;

	// False when another client manages the screen.
	bool Start(const std::vector<std::string>& supported)
	{
		if (xcb_connection_has_error(fConnection) != 0)
			return false;
		const uint32_t redirect[] = {XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT};
		xcb_generic_error_t* error = xcb_request_check(fConnection,
		    xcb_change_window_attributes_checked(fConnection, fRoot, XCB_CW_EVENT_MASK, redirect));
		free(error);
		if (error != nullptr)
			return false;
		std::vector<xcb_atom_t> atoms;
		for (const std::string& name : supported)
			atoms.push_back(Atom(name.c_str()));
		if (!atoms.empty()) {
			xcb_change_property(fConnection, XCB_PROP_MODE_REPLACE, fRoot, Atom("_NET_SUPPORTED"),
			    XCB_ATOM_ATOM, 32, static_cast<uint32_t>(atoms.size()), atoms.data());
			fListed = true;
		}
		xcb_flush(fConnection);
		return true;
	}

	// The window a client next asks to map.
	xcb_window_t WaitForMapRequest()
	{
		xcb_window_t window = XCB_NONE;
		WaitUntil([&] {
			xcb_generic_event_t* event = xcb_poll_for_event(fConnection);
			if (event != nullptr && (event->response_type & 0x7f) == XCB_MAP_REQUEST)
				window = reinterpret_cast<xcb_map_request_event_t*>(event)->window;
			free(event);
			return window != XCB_NONE;
		});
		return window;
	}

	xcb_atom_t Atom(const char* name) { return x11test::InternAtom(fConnection, name); }
	xcb_connection_t* Xcb() const { return fConnection; }
	xcb_window_t Root() const { return fRoot; }

private:
	xcb_connection_t* fConnection;
	xcb_window_t fRoot;
	bool fListed = false;
};

// Where to click a button of an alert, as the alert itself places it.
BPoint ButtonCenter(BAlert* alert, int32 index)
{
	EXPECT_TRUE(alert->Lock());
	BButton* button = alert->ButtonAt(index);
	BRect frame = button->ConvertToScreen(button->Bounds());
	alert->Unlock();
	return BPoint((frame.left + frame.right) / 2, (frame.top + frame.bottom) / 2);
}

// A window manager that maps a new window inside its frame at once and maps
// the frame itself only later (busy making its decoration, or waiting for
// its compositor), or one that maps it at once and whose compositor says
// only later that the alert's frame is on screen (_NET_WM_FRAME_DRAWN): the
// alert is mapped long before anyone can see it. Its quiet time counts from
// when it shows: a click 100 ms after that answers nothing, one a second
// after it answers.
TEST_F(X11WindowTest, AnAlertShownLateIsQuietFromWhenItShows)
{
	for (bool frameDrawn : {false, true}) {
		SCOPED_TRACE(frameDrawn ? "the compositor tells" : "the frame maps late");
		StandInManager manager(Display());
		ASSERT_TRUE(manager.Start(frameDrawn ? std::vector<std::string>{"_NET_WM_FRAME_DRAWN"}
		                                     : std::vector<std::string>{}))
		    << "another client manages the screen";
		xcb_connection_t* c = manager.Xcb();
		auto* alert = new BAlert("Late", "Time for a Micro Pause", "Cancel", "Ok");
		alert->SetFeel(B_MODAL_ALL_WINDOW_FEEL);
		std::future<int32> answer = std::async(std::launch::async, [alert] { return alert->Go(); });
		xcb_window_t client = manager.WaitForMapRequest();
		ASSERT_NE(client, XCB_NONE) << "the alert never asked to be mapped";
		xcb_window_t frame = xcb_generate_id(c);
		if (frameDrawn) {
			// It takes part in the frame sync: a basic and an extended counter.
			std::vector<uint32_t> protocols = X().Property32(client, X().Atom("WM_PROTOCOLS"));
			EXPECT_NE(
			    std::find(protocols.begin(), protocols.end(), X().Atom("_NET_WM_SYNC_REQUEST")),
			    protocols.end());
			EXPECT_EQ(X().Property32(client, X().Atom("_NET_WM_SYNC_REQUEST_COUNTER")).size(), 2u);
			xcb_map_window(c, client);
		} else {
			x11test::Observer::Geometry where = X().GeometryOf(client);
			xcb_create_window(c, XCB_COPY_FROM_PARENT, frame, manager.Root(),
			    static_cast<int16_t>(where.x), static_cast<int16_t>(where.y),
			    static_cast<uint16_t>(where.width), static_cast<uint16_t>(where.height), 0,
			    XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
			xcb_reparent_window(c, client, frame, 0, 0);
			xcb_map_window(c, client);
		}
		xcb_flush(c);
		// Mapped, and not yet seen: for longer than a quiet time.
		ASSERT_TRUE(WaitUntil(
		    [&] { return frameDrawn ? X().IsViewable(client) : X().Parent(client) == frame; }));
		std::this_thread::sleep_for(1s);
		if (frameDrawn) {
			char buffer[32] = {};
			auto* drawn = reinterpret_cast<xcb_client_message_event_t*>(buffer);
			drawn->response_type = XCB_CLIENT_MESSAGE;
			drawn->format = 32;
			drawn->window = client;
			drawn->type = manager.Atom("_NET_WM_FRAME_DRAWN");
			xcb_send_event(c, 0, client, XCB_EVENT_MASK_NO_EVENT, buffer);
		} else {
			xcb_map_window(c, frame);
		}
		xcb_flush(c);
		ASSERT_TRUE(WaitUntil([&] { return X().IsViewable(client); }, 10s, 1ms));
		// On screen from here, as far as anyone can tell.
		const auto shown = std::chrono::steady_clock::now();

		const BPoint ok = ButtonCenter(alert, 1);
		std::this_thread::sleep_until(shown + 100ms);
		ASSERT_TRUE(Click(static_cast<int>(ok.x), static_cast<int>(ok.y)));
		EXPECT_NE(answer.wait_until(shown + 700ms), std::future_status::ready)
		    << "a click as the alert showed answered it";
		std::this_thread::sleep_until(shown + 1s);
		ASSERT_TRUE(Click(static_cast<int>(ok.x), static_cast<int>(ok.y)));
		ASSERT_EQ(answer.wait_for(5s), std::future_status::ready);
		EXPECT_EQ(answer.get(), 1);
		EXPECT_TRUE(WaitGone("Late"));
	}
}

// #pragma mark - the tray

// The tray host's window: marked as the tray's, one icon view. It counts
// the times the backend gave up showing it.
class TrayTestWindow : public BWindow {
public:
	TrayTestWindow(InputLog* log, std::atomic<int>* lost = nullptr)
	    : BWindow(BRect(0, 0, 15, 15), "Tray Test", B_NO_BORDER_WINDOW_LOOK,
	          B_FLOATING_ALL_WINDOW_FEEL,
	          B_NOT_MOVABLE | B_NOT_RESIZABLE | B_NOT_CLOSABLE | B_NOT_ZOOMABLE |
	              B_NOT_MINIMIZABLE | B_AVOID_FOCUS),
	      fLost(lost)
	{
		platform::WindowPrivate::SetRole(this, platform::WindowRole::kStatusIcon, {});
		AddChild(new ProbeView(Bounds(), kRed, log));
	}

	void MessageReceived(BMessage* message) override
	{
		if (message->what == platform::kWindowLost && fLost != nullptr)
			(*fLost)++;
		else
			BWindow::MessageReceived(message);
	}

private:
	std::atomic<int>* fLost;
};

class X11TrayTest : public X11WindowTest {
protected:
	// The icon's X window once it sits in `parent` (any parent but the root
	// when `parent` is XCB_NONE) and shows.
	xcb_window_t WaitForIcon(xcb_window_t parent)
	{
		xcb_window_t found = XCB_NONE;
		WaitUntil([&] {
			found = X().FindByName("Tray Test");
			if (found == XCB_NONE || !X().IsViewable(found))
				return false;
			xcb_window_t actual = X().Parent(found);
			return parent == XCB_NONE ? actual != X().Root() : actual == parent;
		});
		return found;
	}

	// The icon's own window: 16x16 at the screen's top right, in front.
	bool IsOwnWindow(xcb_window_t id)
	{
		Observer::Geometry geometry = X().GeometryOf(id);
		std::vector<uint32_t> states = X().Property32(id, X().Atom("_NET_WM_STATE"));
		return geometry.width == 16 && geometry.height == 16 && geometry.x == kScreenWidth - 16 &&
		       geometry.y == 0 &&
		       std::find(states.begin(), states.end(), X().Atom("_NET_WM_STATE_ABOVE")) !=
		           states.end();
	}

	// Waits for the icon to show in its own window; that window.
	xcb_window_t WaitForOwnWindow()
	{
		xcb_window_t found = XCB_NONE;
		WaitUntil([&] {
			found = X().FindByName("Tray Test");
			return found != XCB_NONE && X().IsViewable(found) && X().Parent(found) == X().Root() &&
			       IsOwnWindow(found);
		});
		EXPECT_NE(found, XCB_NONE);
		if (found != XCB_NONE) {
			Observer::Geometry geometry = X().GeometryOf(found);
			EXPECT_TRUE(IsOwnWindow(found)) << geometry.width << "x" << geometry.height << "+"
			                                << geometry.x << "+" << geometry.y;
		}
		return found;
	}

	// Clicks the icon's centre with `button`: the view must see the buttons
	// and the screen point of the click.
	void ExpectClickReaches(xcb_window_t id, InputLog& log, const char* button, uint32 buttons)
	{
		Observer::Geometry geometry = X().GeometryOf(id);
		int x = geometry.x + geometry.width / 2;
		int y = geometry.y + geometry.height / 2;
		size_t before = log.Of(B_MOUSE_DOWN).size();
		ASSERT_TRUE(Click(x, y, button));
		ASSERT_TRUE(log.WaitFor(B_MOUSE_DOWN, before + 1));
		Input input = log.Of(B_MOUSE_DOWN).back();
		EXPECT_EQ(input.buttons, buttons);
		EXPECT_EQ(input.screen, BPoint(x, y)) << "the view's point converted to the screen";
	}

	// trayer at the top left of the screen, as small as its icons.
	bool StartTrayer(x11test::Process* tray)
	{
		return tray->Start({"trayer", "--edge", "top", "--align", "left", "--widthtype", "request",
		                       "--SetDockType", "false", "--SetPartialStrut", "false"},
		    {{"DISPLAY", Display()}});
	}

	bool WaitForManager(bool present)
	{
		return WaitUntil(
		    [&] { return (X().SelectionOwner("_NET_SYSTEM_TRAY_S0") != XCB_NONE) == present; });
	}
};

TEST_F(X11TrayTest, TheIconDocksIntoARunningTray)
{
	x11test::Process tray;
	if (!StartTrayer(&tray))
		LW_MISSING_TOOL("trayer is not installed");
	ASSERT_TRUE(WaitForManager(true));

	InputLog log;
	auto* window = new TrayTestWindow(&log);
	Closer closer(window);
	window->Show();
	xcb_window_t id = WaitForIcon(XCB_NONE);
	ASSERT_NE(id, XCB_NONE) << "docked into the tray";
	std::vector<uint32_t> info = X().Property32(id, X().Atom("_XEMBED_INFO"));
	ASSERT_EQ(info.size(), 2u);
	EXPECT_EQ(info[1] & 1, 1u) << "XEMBED_MAPPED";
	Observer::Geometry geometry = X().GeometryOf(id);
	EXPECT_TRUE(WaitForPixel(id, geometry.width / 2, geometry.height / 2, Rgb(kRed)));

	ExpectClickReaches(id, log, "1", B_PRIMARY_MOUSE_BUTTON);
	ExpectClickReaches(id, log, "3", B_SECONDARY_MOUSE_BUTTON);

	// When the tray goes, the icon stays in sight in a window of its own.
	tray.Stop();
	ASSERT_TRUE(WaitForManager(false));
	EXPECT_NE(WaitForOwnWindow(), XCB_NONE);
}

TEST_F(X11TrayTest, WithoutATrayTheIconHasItsOwnWindowUntilATrayStarts)
{
	ASSERT_TRUE(WaitForManager(false));
	InputLog log;
	auto* window = new TrayTestWindow(&log);
	Closer closer(window);
	window->Show();
	xcb_window_t own = WaitForOwnWindow();
	ASSERT_NE(own, XCB_NONE);
	EXPECT_TRUE(WaitForPixel(own, 8, 8, Rgb(kRed)));
	ExpectClickReaches(own, log, "3", B_SECONDARY_MOUSE_BUTTON);

	// More items make the window wider: it grows to the left, keeping to
	// the corner, and clicks still convert to the screen right.
	ASSERT_TRUE(window->Lock());
	window->ResizeTo(33, 15);
	window->ChildAt(0)->ResizeTo(33, 15);
	window->Unlock();
	EXPECT_TRUE(WaitUntil([&] {
		Observer::Geometry geometry = X().GeometryOf(own);
		return geometry.width == 34 && geometry.x == kScreenWidth - 34 && geometry.y == 0;
	}));
	EXPECT_TRUE(WaitForPixel(own, 30, 8, Rgb(kRed)));
	ExpectClickReaches(own, log, "1", B_PRIMARY_MOUSE_BUTTON);
	ASSERT_TRUE(window->Lock());
	window->ResizeTo(15, 15);
	window->Unlock();
	EXPECT_TRUE(WaitUntil([&] { return IsOwnWindow(own); }));

	// A tray that offers a visual with alpha: the icon docks with it, in a
	// slot larger than itself, and clicks still land on the view.
	{
		x11test::FakeTrayManager manager(Display(), true);
		xcb_window_t docked = WaitForIcon(manager.Panel());
		ASSERT_NE(docked, XCB_NONE);
		EXPECT_EQ(X().GeometryOf(docked).depth, 32);
		EXPECT_TRUE(WaitUntil([&] { return X().GeometryOf(docked).width == 24; }));
		// Opaque red, centred in the 24x24 slot; transparent around it.
		EXPECT_TRUE(
		    WaitUntil([&] { return X().PixelAt(docked, 12, 12) == (0xff000000u | Rgb(kRed)); }));
		EXPECT_TRUE(WaitUntil([&] { return X().PixelAt(docked, 1, 1) == 0u; }));
		ExpectClickReaches(docked, log, "1", B_PRIMARY_MOUSE_BUTTON);
		EXPECT_EQ(log.Of(B_MOUSE_DOWN).back().where, BPoint(8, 8));
	}
	// The manager gone, the icon is back in its own window; the next manager
	// gets it again.
	EXPECT_NE(WaitForOwnWindow(), XCB_NONE);
	x11test::FakeTrayManager second(Display(), false);
	xcb_window_t redocked = WaitForIcon(second.Panel());
	ASSERT_NE(redocked, XCB_NONE);
	EXPECT_EQ(X().GeometryOf(redocked).depth, 24);
	EXPECT_TRUE(WaitForPixel(redocked, 12, 12, Rgb(kRed)));
	// Without alpha the panel's own background shows around the icon.
	EXPECT_TRUE(WaitForPixel(redocked, 1, 1, 0x404040));
}

// A tray icon's view that draws a dot in its middle and leaves the rest to
// what it stands on.
class DotView : public BView {
public:
	explicit DotView(BRect frame) : BView(frame, "dot", B_FOLLOW_ALL, B_WILL_DRAW)
	{
		SetViewColor(216, 216, 216);
	}
	void Draw(BRect) override
	{
		SetHighColor(kRed);
		FillRect(BRect(6, 6, 9, 9));
	}
};

class DotTrayWindow : public BWindow {
public:
	DotTrayWindow()
	    : BWindow(BRect(0, 0, 15, 15), "Tray Test", B_NO_BORDER_WINDOW_LOOK,
	          B_FLOATING_ALL_WINDOW_FEEL,
	          B_NOT_MOVABLE | B_NOT_RESIZABLE | B_NOT_CLOSABLE | B_NOT_ZOOMABLE |
	              B_NOT_MINIMIZABLE | B_AVOID_FOCUS)
	{
		platform::WindowPrivate::SetRole(this, platform::WindowRole::kStatusIcon, {});
		AddChild(new DotView(Bounds()));
	}
};

// Without a tray the icon's own window stands on the desktop, never on a box
// of its view's colour: on the root window's background, and, once a
// compositing manager runs, transparent around the icon (a window with
// alpha, which the manager shows the desktop through).
TEST_F(X11TrayTest, TheIconsOwnWindowStandsOnTheDesktop)
{
	ASSERT_TRUE(WaitForManager(false));
	const uint32_t desktop = 0x336699;
	auto paintRoot = [&](uint32_t rgb) {
		xcb_change_window_attributes(X().Xcb(), X().Root(), XCB_CW_BACK_PIXEL, &rgb);
		xcb_clear_area(X().Xcb(), 0, X().Root(), 0, 0, 0, 0);
		xcb_flush(X().Xcb());
	};
	paintRoot(desktop);
	auto* window = new DotTrayWindow();
	Closer closer(window);
	window->Show();
	xcb_window_t own = WaitForOwnWindow();
	ASSERT_NE(own, XCB_NONE);
	EXPECT_TRUE(WaitForPixel(own, 8, 8, Rgb(kRed)));
	EXPECT_TRUE(WaitForPixel(own, 1, 1, desktop)) << "a box of the view's colour";
	EXPECT_TRUE(WaitForPixel(own, 14, 14, desktop));

	// A compositing manager takes its selection: the icon, shown again,
	// has a window with alpha, transparent around the dot.
	xcb_window_t compositor = xcb_generate_id(X().Xcb());
	xcb_create_window(X().Xcb(), XCB_COPY_FROM_PARENT, compositor, X().Root(), -1, -1, 1, 1, 0,
	    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
	xcb_set_selection_owner(X().Xcb(), compositor, X().Atom("_NET_WM_CM_S0"), XCB_CURRENT_TIME);
	// Answered, so the server has it before the icon asks.
	ASSERT_EQ(X().SelectionOwner("_NET_WM_CM_S0"), compositor);
	ASSERT_TRUE(window->Lock());
	window->Hide();
	window->Show();
	window->Unlock();
	xcb_window_t composited = XCB_NONE;
	EXPECT_TRUE(WaitUntil([&] {
		composited = X().FindByName("Tray Test");
		return composited != XCB_NONE && composited != own && X().IsViewable(composited);
	}));
	ASSERT_NE(composited, XCB_NONE);
	EXPECT_EQ(X().GeometryOf(composited).depth, 32);
	EXPECT_TRUE(
	    WaitUntil([&] { return X().PixelAt(composited, 8, 8) == (0xff000000u | Rgb(kRed)); }));
	EXPECT_TRUE(WaitUntil([&] { return X().PixelAt(composited, 1, 1) == 0u; }));
	xcb_destroy_window(X().Xcb(), compositor);
	paintRoot(0);
}

TEST_F(X11TrayTest, ATrayThatNeverTakesTheIconLeavesItInItsOwnWindow)
{
	ASSERT_TRUE(WaitForManager(false));
	x11test::FakeTrayManager hung(Display(), false, false);
	ASSERT_TRUE(WaitForManager(true));
	InputLog log;
	auto* window = new TrayTestWindow(&log);
	Closer closer(window);
	window->Show();
	// Asked to dock, never embedded: after a short while it shows anyway.
	xcb_window_t own = XCB_NONE;
	EXPECT_TRUE(WaitUntil(
	    [&] {
		    own = X().FindByName("Tray Test");
		    return own != XCB_NONE && X().IsViewable(own) && IsOwnWindow(own);
	    },
	    10000ms));
	ASSERT_NE(own, XCB_NONE);
	EXPECT_TRUE(WaitForPixel(own, 8, 8, Rgb(kRed)));
	// Asked once more before it gave up.
	EXPECT_EQ(hung.Requests(), 2);
}

// A tray that looks at the icon the moment it maps it sees its drawing
// there (the request waited for it); one that let the first request pass
// gets a second, and the icon docks all the same.
TEST_F(X11TrayTest, TheIconShowsItsDrawingTheMomentTheTrayEmbedsIt)
{
	for (bool ignoresFirst : {false, true}) {
		SCOPED_TRACE(ignoresFirst ? "the first request passed over" : "taken at once");
		ASSERT_TRUE(WaitForManager(false));
		x11test::FakeTrayManager manager(Display(), true);
		ASSERT_TRUE(WaitForManager(true));
		if (ignoresFirst)
			manager.IgnoreRequests(1);
		InputLog log;
		auto* window = new TrayTestWindow(&log);
		Closer closer(window);
		window->Show();
		xcb_window_t docked = WaitForIcon(manager.Panel());
		ASSERT_NE(docked, XCB_NONE);
		EXPECT_EQ(manager.PassedOver(), 0) << "the icon showed nothing as it was embedded";
		EXPECT_EQ(manager.Requests(), ignoresFirst ? 2 : 1);
		EXPECT_TRUE(
		    WaitUntil([&] { return X().PixelAt(docked, 12, 12) == (0xff000000u | Rgb(kRed)); }));
		// What stood in the background until the icon drew is gone: the
		// margins stay transparent when the slot is painted again.
		EXPECT_TRUE(WaitUntil([&] { return X().PixelAt(docked, 1, 1) == 0u; }));
	}
}

TEST_F(X11TrayTest, AnIconWindowDestroyedByAnotherProgramIsMadeAndDockedAgain)
{
	x11test::Process tray;
	if (!StartTrayer(&tray))
		LW_MISSING_TOOL("trayer is not installed");
	ASSERT_TRUE(WaitForManager(true));
	InputLog log;
	std::atomic<int> lost = 0;
	auto* window = new TrayTestWindow(&log, &lost);
	Closer closer(window);
	window->Show();
	xcb_window_t id = WaitForIcon(XCB_NONE);
	ASSERT_NE(id, XCB_NONE);

	// Three times in a row: each time a new window, docked and drawn.
	for (int round = 0; round < 3; round++) {
		ASSERT_TRUE(Xdotool(Display(), {"windowclose", std::to_string(id)})) << round;
		xcb_window_t again = XCB_NONE;
		EXPECT_TRUE(WaitUntil([&] {
			again = WaitForIcon(XCB_NONE);
			return again != XCB_NONE && again != id;
		})) << round;
		ASSERT_NE(again, XCB_NONE) << round;
		Observer::Geometry geometry = X().GeometryOf(again);
		EXPECT_TRUE(WaitForPixel(again, geometry.width / 2, geometry.height / 2, Rgb(kRed)));
		id = again;
	}
	ExpectClickReaches(id, log, "1", B_PRIMARY_MOUSE_BUTTON);
	EXPECT_EQ(lost.load(), 0);

	// Once more within the minute: no more windows, and the window hears it.
	ASSERT_TRUE(Xdotool(Display(), {"windowclose", std::to_string(id)}));
	EXPECT_TRUE(WaitUntil([&] { return lost.load() == 1; }));
	EXPECT_TRUE(WaitGone("Tray Test"));
}

// The minute is the platform's: on virtual time, three losses, then the
// minute passes and a fourth is made again; two more at that moment are
// still allowed, and the next one is one too many.
TEST_F(X11TrayTest, LossesOlderThanAMinuteNoLongerCountAgainstTheIcon)
{
	platform::ScopedVirtualClock clock;
	ASSERT_TRUE(WaitForManager(false));
	x11test::FakeTrayManager manager(Display(), false);
	InputLog log;
	std::atomic<int> lost = 0;
	auto* window = new TrayTestWindow(&log, &lost);
	Closer closer(window);
	window->Show();
	xcb_window_t id = WaitForIcon(manager.Panel());
	ASSERT_NE(id, XCB_NONE);
	auto destroy = [&] { return Xdotool(Display(), {"windowclose", std::to_string(id)}); };
	auto docksAgain = [&] {
		xcb_window_t again = XCB_NONE;
		bool docked = WaitUntil([&] {
			again = WaitForIcon(manager.Panel());
			return again != XCB_NONE && again != id;
		});
		id = again;
		return docked;
	};
	for (int round = 0; round < 6; round++) {
		SCOPED_TRACE(round);
		if (round == 3)
			platform::VirtualClock::AdvanceSeconds(61);
		ASSERT_TRUE(destroy());
		ASSERT_TRUE(docksAgain());
	}
	EXPECT_EQ(lost.load(), 0);
	ASSERT_TRUE(destroy());
	EXPECT_TRUE(WaitUntil([&] { return lost.load() == 1; }));
	EXPECT_TRUE(WaitGone("Tray Test"));
}

// #pragma mark - the display's scale

// The size each of the server's top-level windows had when it was mapped,
// read from the root's substructure events: what shows the moment a window
// appears, before anything resizes it.
class MapWatcher {
public:
	explicit MapWatcher(const std::string& display)
	{
		fConnection = xcb_connect(display.c_str(), nullptr);
		xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(fConnection)).data;
		const uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
		xcb_change_window_attributes(fConnection, screen->root, XCB_CW_EVENT_MASK, &events);
		_Sync();
	}
	~MapWatcher() { xcb_disconnect(fConnection); }

	// The window's width and height at each of its maps so far.
	std::vector<std::pair<int, int>> Maps(xcb_window_t window)
	{
		_Sync();
		while (xcb_generic_event_t* event = xcb_poll_for_event(fConnection)) {
			switch (event->response_type & 0x7f) {
				case XCB_CREATE_NOTIFY: {
					auto created = reinterpret_cast<xcb_create_notify_event_t*>(event);
					fSizes[created->window] = {created->width, created->height};
					break;
				}
				case XCB_CONFIGURE_NOTIFY: {
					auto configured = reinterpret_cast<xcb_configure_notify_event_t*>(event);
					fSizes[configured->window] = {configured->width, configured->height};
					break;
				}
				case XCB_MAP_NOTIFY: {
					auto mapped = reinterpret_cast<xcb_map_notify_event_t*>(event);
					fMaps[mapped->window].push_back(fSizes[mapped->window]);
					break;
				}
			}
			free(event);
		}
		return fMaps[window];
	}

private:
	// A round trip: every event the server sent before it has arrived.
	void _Sync()
	{
		free(xcb_get_input_focus_reply(fConnection, xcb_get_input_focus(fConnection), nullptr));
	}

	xcb_connection_t* fConnection;
	std::map<xcb_window_t, std::pair<int, int>> fSizes;
	std::map<xcb_window_t, std::vector<std::pair<int, int>>> fMaps;
};

class X11ScaleTest : public X11TrayTest {
protected:
	void TearDown() override
	{
		SetDpi(0);
		X11TrayTest::TearDown();
	}

	// Gives the desktop's resource database an Xft.dpi (none for 0), as
	// xrdb does, and waits until the backend has read it.
	void SetDpi(int dpi)
	{
		if (dpi == 0) {
			xcb_delete_property(X().Xcb(), X().Root(), XCB_ATOM_RESOURCE_MANAGER);
		} else {
			std::string resources = "Xft.dpi:\t" + std::to_string(dpi) + "\n";
			xcb_change_property(X().Xcb(), XCB_PROP_MODE_REPLACE, X().Root(),
			    XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 8,
			    static_cast<uint32_t>(resources.size()), resources.data());
		}
		xcb_flush(X().Xcb());
		int32 scale = dpi >= 144 ? 2 : 1;
		EXPECT_TRUE(WaitUntil([&] { return platform::CurrentBackend().ScaleFactor() == scale; }));
	}

	// The icon's own window at the screen's top right, `side` pixels across.
	xcb_window_t WaitForOwnWindowOf(int side)
	{
		xcb_window_t found = XCB_NONE;
		bool shown = WaitUntil([&] {
			found = X().FindByName("Tray Test");
			Observer::Geometry geometry = X().GeometryOf(found);
			return found != XCB_NONE && X().IsViewable(found) && geometry.width == side &&
			       geometry.height == side && geometry.x == kScreenWidth - side && geometry.y == 0;
		});
		return shown ? found : XCB_NONE;
	}
};

// Red on the left half, blue on the right: a layout that shows at a glance
// whether it was kept.
BWindow* MakeHalvesWindow(BRect frame, const char* title, InputLog* log)
{
	auto* window = new BWindow(frame, title, B_TITLED_WINDOW, 0);
	float middle = std::floor(frame.Width() / 2);
	window->AddChild(new ProbeView(BRect(0, 0, middle, frame.Height()), kRed, log));
	window->AddChild(
	    new ProbeView(BRect(middle + 1, 0, frame.Width(), frame.Height()), kBlue, log));
	return window;
}

// A window made while the desktop was at 96 dpi and first shown at 192, one
// hidden over the change and the tray's icon hidden over it (in its own
// window) each show at the new scale from the moment they appear, their
// layout the same; shown, they follow the next change.
TEST_F(X11ScaleTest, WindowsShownAfterAChangeOfTheDpiAppearAtTheNewScale)
{
	ASSERT_TRUE(WaitForManager(false));
	MapWatcher watcher(Display());
	InputLog log;
	BWindow* made = MakeHalvesWindow(BRect(100, 100, 349, 299), "Made Before", &log);
	Closer closeMade(made);
	BWindow* hidden = MakeHalvesWindow(BRect(400, 100, 649, 299), "Hidden Meanwhile", &log);
	Closer closeHidden(hidden);
	auto* tray = new TrayTestWindow(&log);
	Closer closeTray(tray);
	xcb_window_t hiddenId = ShowAndFind(hidden);
	tray->Show();
	ASSERT_NE(WaitForOwnWindowOf(16), XCB_NONE);
	for (BWindow* window : {hidden, static_cast<BWindow*>(tray)}) {
		ASSERT_TRUE(window->Lock());
		window->Hide();
		window->Unlock();
	}
	ASSERT_TRUE(WaitUntil([&] { return !X().IsViewable(hiddenId); }));
	ASSERT_TRUE(WaitUntil([&] {
		xcb_window_t icon = X().FindByName("Tray Test");
		return icon == XCB_NONE || !X().IsViewable(icon);
	}));

	SetDpi(192);
	xcb_window_t madeId = ShowAndFind(made);
	for (BWindow* window : {hidden, static_cast<BWindow*>(tray)}) {
		ASSERT_TRUE(window->Lock());
		window->Show();
		window->Unlock();
	}
	xcb_window_t icon = WaitForOwnWindowOf(32);
	EXPECT_NE(icon, XCB_NONE) << "the icon kept its old scale";
	for (xcb_window_t id : {madeId, hiddenId}) {
		ASSERT_TRUE(WaitUntil([&] { return X().IsViewable(id); }));
		EXPECT_TRUE(WaitForPixel(id, 249, 399, Rgb(kRed)));
		EXPECT_TRUE(WaitForPixel(id, 250, 0, Rgb(kBlue)));
		EXPECT_TRUE(WaitForPixel(id, 499, 399, Rgb(kBlue)));
		std::vector<std::pair<int, int>> maps = watcher.Maps(id);
		ASSERT_FALSE(maps.empty());
		EXPECT_EQ(maps.back(), std::make_pair(500, 400)) << "first seen at its old size";
	}
	if (icon != XCB_NONE) {
		EXPECT_EQ(watcher.Maps(icon), (std::vector<std::pair<int, int>>{{32, 32}}));
		EXPECT_TRUE(WaitForPixel(icon, 31, 31, Rgb(kRed)));
	}

	// On screen, the windows and the icon's own window follow the desktop.
	SetDpi(96);
	EXPECT_NE(WaitForOwnWindowOf(16), XCB_NONE);
	EXPECT_TRUE(WaitUntil([&] {
		Observer::Geometry geometry = X().GeometryOf(madeId);
		return geometry.width == 250 && geometry.height == 200;
	}));
	EXPECT_TRUE(WaitForPixel(madeId, 124, 199, Rgb(kRed)));
	EXPECT_TRUE(WaitForPixel(madeId, 125, 0, Rgb(kBlue)));
}

} // namespace

// #pragma mark - clipboard

// A text field copies into the desktop's CLIPBOARD, where another program
// reads it, and pastes what another program holds there; a middle click
// pastes the other program's PRIMARY selection.
TEST_F(X11WindowTest, TextFieldsCopyAndPasteThroughTheDesktopsSelections)
{
	auto* window = new BWindow(BRect(300, 600, 499, 649), "Clipboard", B_TITLED_WINDOW, 0);
	auto* field = new BTextControl(BRect(10, 10, 189, 30), "field", nullptr, "copied", nullptr);
	window->AddChild(field);
	Closer closer(window);
	xcb_window_t id = ShowAndFind(window);
	xcb_set_input_focus(X().Xcb(), XCB_INPUT_FOCUS_POINTER_ROOT, id, XCB_CURRENT_TIME);
	xcb_flush(X().Xcb());
	auto text = [&] {
		window->Lock();
		std::string now = field->Text();
		window->Unlock();
		return now;
	};

	// Click into the field, select all and copy: the other program reads it.
	ASSERT_TRUE(Xdotool(Display(), {"mousemove", "340", "620", "click", "1"}));
	ASSERT_TRUE(Xdotool(Display(), {"key", "--delay", "20", "ctrl+a", "ctrl+c"}));
	x11test::SelectionPeer reader(Display());
	xcb_atom_t clipboard = reader.Atom("CLIPBOARD");
	EXPECT_TRUE(WaitUntil([&] { return reader.Read(clipboard) == "copied"; }));
	// Selecting all also offered it as the primary selection.
	EXPECT_EQ(reader.Read(XCB_ATOM_PRIMARY), "copied");

	// The other program takes the clipboard: Ctrl+V pastes its text over
	// the selection.
	{
		x11test::SelectionPeer owner(Display());
		owner.Own(owner.Atom("CLIPBOARD"), "42");
		ASSERT_TRUE(Xdotool(Display(), {"key", "--delay", "20", "ctrl+a", "ctrl+v"}));
		EXPECT_TRUE(WaitUntil([&] { return text() == "42"; })) << text();
	}
	// A middle click at the end pastes the primary selection of another.
	{
		x11test::SelectionPeer owner(Display());
		owner.Own(XCB_ATOM_PRIMARY, "7");
		ASSERT_TRUE(Xdotool(Display(), {"mousemove", "480", "620", "click", "2"}));
		EXPECT_TRUE(WaitUntil([&] { return text() == "427"; })) << text();
	}
}

// Another program's text is taken whole up to the bound, and beyond it not
// at all rather than cut short.
TEST_F(X11WindowTest, OutsideTextIsTakenUpToTheBoundAndNoFurther)
{
	const size_t bound = 64 * 1024;
	for (size_t bytes : {bound, bound + 1}) {
		SCOPED_TRACE(std::to_string(bytes) + " bytes");
		x11test::SelectionPeer owner(Display());
		owner.Own(owner.Atom("CLIPBOARD"), std::string(bytes, 'x'));
		ASSERT_TRUE(WaitUntil([&] { return X().SelectionOwner("CLIPBOARD") == owner.Window(); }));
		BString pasted;
		const bool taken = platform::GetClipboardText(platform::ClipboardKind::kClipboard, &pasted);
		EXPECT_EQ(taken, bytes <= bound);
		EXPECT_EQ(pasted.Length(), taken ? static_cast<int32>(bytes) : 0);
	}
}
