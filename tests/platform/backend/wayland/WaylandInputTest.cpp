// The seat's pointer and the data devices on a real compositor, a headless
// sway with no X server: the cursor our windows show, the wheel, and the
// clipboard and primary selection shared with wl-clipboard's tools.
#include <gtest/gtest.h>

#include <linux/input-event-codes.h>
#include <sys/stat.h>

#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>

#include <TextControl.h>
#include <View.h>
#include <Window.h>
#include <platform/VirtualClock.h>
#include <platform/Wayland.h>

#include <interface/Backend.h>

#include "MissingTool.h"
#include "SwaySession.h"
#include "TestEnvironment.h"
#include "WaylandTestKit.h"

using namespace std::chrono_literals;
using e2e::WaitUntil;
using platform::ClipboardKind;
using waylandtest::AddCompositorEnvironment;
using waylandtest::Closer;
using waylandtest::CompositorEnvironment;
using waylandtest::PressView;
using waylandtest::SwaySession;
using waylandtest::Toplevel;

namespace {

// An arrow twice the usual size, of a theme that has that size.
constexpr int kCursorSize = 48;
constexpr const char* kCursorTheme = "Adwaita";

CompositorEnvironment<SwaySession>* const kCompositor =
    AddCompositorEnvironment<SwaySession>({.name = "sway",
        .environment = {
            {"XCURSOR_SIZE", std::to_string(kCursorSize)}, {"XCURSOR_THEME", kCursorTheme}}});

class WaylandInputTest : public testing::Test {
protected:
	void SetUp() override
	{
		std::string missing = SwaySession::Missing();
		for (const char* tool : {"wl-copy", "wl-paste"}) {
			if (missing.empty() && e2e::FindProgram(tool).empty())
				missing = tool;
		}
		if (!missing.empty())
			LW_MISSING_TOOL(missing + " is not installed (scripts/install-deps installs it)");
		ASSERT_NE(kCompositor->Get(), nullptr) << "sway did not start";
		ASSERT_STREQ(platform::CurrentBackend().Name(), "wayland");
	}

	void TearDown() override
	{
		if (HasFailure())
			printf("sway said:\n%s\n", Sway().Log().c_str());
		EXPECT_TRUE(platform::WaitForIdle());
	}

	SwaySession& Sway() { return *kCompositor->Get(); }

	std::optional<Toplevel> WaitForToplevel(const std::string& title)
	{
		std::optional<Toplevel> found;
		WaitUntil([&] { return (found = Sway().Find(title)).has_value(); }, 20s);
		return found;
	}

	// A window with a text field that has the keyboard; null when the
	// compositor never gave it the focus.
	BTextControl* ShowField(const char* title, BWindow** shown)
	{
		// Floating, as a window of fixed size is: the pointer can leave it.
		auto* window =
		    new BWindow(BRect(100, 100, 299, 149), title, B_TITLED_WINDOW, B_NOT_RESIZABLE);
		auto* field = new BTextControl(BRect(10, 10, 189, 30), "field", nullptr, "", nullptr);
		window->AddChild(field);
		field->MakeFocus(true);
		window->Show();
		*shown = window;
		bool focused = WaitUntil(
		    [&] {
			    std::optional<Toplevel> found = Sway().Find(title);
			    return found && found->focused;
		    },
		    20s);
		return focused ? field : nullptr;
	}

	// Keys typed with wtype. Its keyboard is a new device each time, handed
	// to the window with its keymap only after its first key, which the
	// window rightly takes as held from before it had the focus: a shift
	// that types nothing goes first.
	int Keys(std::vector<std::string> keys)
	{
		keys.insert(keys.begin(), {"wtype", "-k", "Shift_L", "-s", "500"});
		return Sway().Tool(keys);
	}

	static std::string TextOf(BTextControl* field)
	{
		field->Window()->Lock();
		std::string text = field->Text();
		field->Window()->Unlock();
		return text;
	}

	// What wl-paste reads of the clipboard or the primary selection; with
	// `types`, the types offered instead of the text.
	std::string WlPaste(bool primary, bool types = false)
	{
		testsupport::TempDir folder("lw-paste");
		std::string output = folder / "pasted";
		std::vector<std::string> argv = {"wl-paste", "--no-newline"};
		if (primary)
			argv.push_back("--primary");
		if (types)
			argv.push_back("--list-types");
		if (chown(folder.Path().c_str(), 65534, 65534) != 0 || Sway().Tool(argv, output) != 0)
			return "";
		std::optional<std::vector<uint8_t>> bytes = e2e::ReadFile(output);
		return bytes ? std::string(bytes->begin(), bytes->end()) : "";
	}

	// Whether the backend reads `expected` (null: nothing) from the
	// selection, once the window has heard of the one the compositor has.
	static bool ReadsSoon(ClipboardKind kind, const char* expected)
	{
		BString pasted;
		bool read = false;
		const bool right = WaitUntil(
		    [&] {
			    pasted = "";
			    read = platform::GetClipboardText(kind, &pasted);
			    return expected != nullptr ? read && pasted == expected : !read;
		    },
		    20s);
		if (!right)
			printf("read %d, %d bytes: %.40s\n", read, pasted.Length(), pasted.String());
		return right;
	}

	// wl-copy holding `text` until the test ends it.
	bool WlCopy(e2e::Process& holder, bool primary, const std::string& text)
	{
		std::vector<std::string> argv = {"wl-copy", "--foreground"};
		if (primary)
			argv.push_back("--primary");
		argv.push_back("--");
		argv.push_back(text);
		return holder.Start(argv, {{"WAYLAND_DISPLAY", Sway().SocketPath()}}) &&
		       WaitUntil([&] { return WlPaste(primary) == text; }, 20s);
	}

	// The virtual pointer to a point of the output, with `arguments` after.
	int Pointer(int x, int y, std::vector<std::string> arguments = {})
	{
		std::vector<std::string> argv = {LW_VIRTUAL_POINTER, Sway().SocketPath(),
		    std::to_string(SwaySession::kWidth), std::to_string(SwaySession::kHeight),
		    std::to_string(x), std::to_string(y)};
		argv.insert(argv.end(), arguments.begin(), arguments.end());
		return Sway().Tool(argv);
	}
};

// What the protocol log says of the pointer's cursor: every set_cursor sent
// after an enter with that enter's serial, and the size of the image.
struct CursorSeen {
	bool entered = false;
	bool setWithEntersSerial = false;
	int width = 0;
	int height = 0;
	int scale = 1;
};

CursorSeen ReadCursorLog(const std::string& log)
{
	CursorSeen seen;
	std::map<std::string, std::pair<int, int>> bufferSizes;
	std::map<std::string, std::string> attached;
	std::map<std::string, int> scales;
	std::string serial;
	const std::regex enter(R"(\] wl_pointer@\d+\.enter\((\d+), wl_surface@)");
	const std::regex created(
	    R"(-> wl_shm_pool@\d+\.create_buffer\(new id wl_buffer@(\d+), \d+, (\d+), (\d+),)");
	const std::regex attach(R"(-> wl_surface@(\d+)\.attach\(wl_buffer@(\d+),)");
	const std::regex scale(R"(-> wl_surface@(\d+)\.set_buffer_scale\((\d+)\))");
	const std::regex set(R"(-> wl_pointer@\d+\.set_cursor\((\d+), wl_surface@(\d+), )");
	std::istringstream lines(log);
	std::string line;
	std::smatch match;
	while (std::getline(lines, line)) {
		if (std::regex_search(line, match, enter)) {
			seen.entered = true;
			serial = match[1];
		} else if (std::regex_search(line, match, created)) {
			bufferSizes[match[1]] = {std::stoi(match[2]), std::stoi(match[3])};
		} else if (std::regex_search(line, match, attach)) {
			attached[match[1]] = match[2];
		} else if (std::regex_search(line, match, scale)) {
			scales[match[1]] = std::stoi(match[2]);
		} else if (std::regex_search(line, match, set) && match[1] == serial &&
		           attached.count(match[2]) != 0) {
			seen.setWithEntersSerial = true;
			std::tie(seen.width, seen.height) = bufferSizes[attached[match[2]]];
			seen.scale = scales.count(match[2]) != 0 ? scales[match[2]] : 1;
		}
	}
	return seen;
}

TEST_F(WaylandInputTest, ThePointerOverAWindowGetsTheThemesArrowAtItsScale)
{
	struct stat theme;
	if (stat((std::string("/usr/share/icons/") + kCursorTheme + "/cursors").c_str(), &theme) != 0)
		LW_MISSING_TOOL(std::string("the cursor theme ") + kCursorTheme +
		                " is not installed (scripts/install-deps installs adwaita-icon-theme)");
	// The test's compositor at scale 1, and one of this test's own at 2.
	SwaySession doubled;
	ASSERT_TRUE(doubled.Start(2)) << doubled.Log();
	for (SwaySession* sway : {&Sway(), &doubled}) {
		const int scale = sway == &doubled ? 2 : 1;
		SCOPED_TRACE("scale " + std::to_string(scale));
		// grim leaves the pointer out of the pictures of a headless output:
		// what the window asks of the compositor is read from the protocol
		// log of a process of its own, which has the cursor's theme and
		// size and the backend in its environment.
		testsupport::TempDir folder("lw-cursor");
		const std::string log = folder / "protocol.log";
		e2e::Process window;
		ASSERT_TRUE(window.Start({LW_CURSOR_WINDOW, "Arrow"},
		    {{"WAYLAND_DISPLAY", sway->SocketPath()}, {"WAYLAND_DEBUG", "client"}}, log));
		std::optional<Toplevel> toplevel;
		ASSERT_TRUE(WaitUntil([&] { return (toplevel = sway->Find("Arrow")).has_value(); }, 20s));
		// A pointer that stays, so that the compositor keeps it on the seat;
		// its points are the output's units.
		e2e::Process pointer;
		ASSERT_TRUE(pointer.Start(
		    {LW_VIRTUAL_POINTER, sway->SocketPath(), std::to_string(SwaySession::kWidth / scale),
		        std::to_string(SwaySession::kHeight / scale), std::to_string(toplevel->x + 40),
		        std::to_string(toplevel->y + 40), "stay"}));

		CursorSeen seen;
		EXPECT_TRUE(WaitUntil(
		    [&] {
			    std::optional<std::vector<uint8_t>> bytes = e2e::ReadFile(log);
			    seen = ReadCursorLog(bytes ? std::string(bytes->begin(), bytes->end()) : "");
			    return seen.setWithEntersSerial;
		    },
		    20s))
		    << "the pointer entered: " << seen.entered;
		// XCURSOR_THEME's arrow at XCURSOR_SIZE units, drawn at the scale.
		EXPECT_EQ(seen.width, kCursorSize * scale);
		EXPECT_EQ(seen.height, kCursorSize * scale);
		EXPECT_EQ(seen.scale, scale);
	}
}

TEST_F(WaylandInputTest, TheArrowFollowsALiveChangeOfScaleOnceThePointerMoves)
{
	SwaySession own;
	ASSERT_TRUE(own.Start(1)) << own.Log();
	testsupport::TempDir folder("lw-cursor");
	const std::string log = folder / "protocol.log";
	auto cursor = [&] {
		std::optional<std::vector<uint8_t>> bytes = e2e::ReadFile(log);
		return ReadCursorLog(bytes ? std::string(bytes->begin(), bytes->end()) : "");
	};
	e2e::Process window;
	ASSERT_TRUE(window.Start({LW_CURSOR_WINDOW, "Arrow"},
	    {{"WAYLAND_DISPLAY", own.SocketPath()}, {"WAYLAND_DEBUG", "client"}}, log));
	std::optional<Toplevel> toplevel;
	ASSERT_TRUE(WaitUntil([&] { return (toplevel = own.Find("Arrow")).has_value(); }, 20s));
	e2e::Process pointer;
	ASSERT_TRUE(pointer.Start({LW_VIRTUAL_POINTER, own.SocketPath(),
	    std::to_string(SwaySession::kWidth), std::to_string(SwaySession::kHeight),
	    std::to_string(toplevel->x + 40), std::to_string(toplevel->y + 40), "stay"}));
	ASSERT_TRUE(WaitUntil([&] { return cursor().scale == 1 && cursor().width > 0; }, 20s));

	// The output doubles; once the window shows at 2, the pointer moves
	// within it (no new enter) and the arrow is drawn at 2.
	ASSERT_EQ(own.Tool({"swaymsg", "output", "*", "scale", "2"}), 0);
	ASSERT_TRUE(WaitUntil(
	    [&] {
		    std::optional<std::vector<uint8_t>> bytes = e2e::ReadFile(log);
		    return bytes && std::string(bytes->begin(), bytes->end()).find("set_buffer_scale(2)") !=
		                        std::string::npos;
	    },
	    20s));
	ASSERT_TRUE(WaitUntil([&] { return (toplevel = own.Find("Arrow")).has_value(); }, 20s));
	ASSERT_EQ(own.Tool({LW_VIRTUAL_POINTER, own.SocketPath(),
	              std::to_string(SwaySession::kWidth / 2), std::to_string(SwaySession::kHeight / 2),
	              std::to_string(toplevel->x + 30), std::to_string(toplevel->y + 30)}),
	    0);
	CursorSeen seen;
	EXPECT_TRUE(WaitUntil([&] { return (seen = cursor()).scale == 2; }, 20s));
	EXPECT_EQ(seen.width, kCursorSize * 2);
}

TEST_F(WaylandInputTest, AWheelTurnedOverAViewPressesNothing)
{
	auto* window =
	    new BWindow(BRect(100, 100, 299, 299), "Wheel", B_TITLED_WINDOW, B_NOT_RESIZABLE);
	auto* view = new PressView(window->Bounds());
	window->AddChild(view);
	Closer closer(window);
	window->Show();
	std::optional<Toplevel> toplevel = WaitForToplevel("Wheel");
	ASSERT_TRUE(toplevel.has_value());

	// Notches down and up, then a click: the click is the only press, and
	// the first of its kind.
	ASSERT_EQ(Pointer(toplevel->x + 50, toplevel->y + 60,
	              {"wheel:3", "wheel:-2", std::to_string(BTN_LEFT)}),
	    0);
	ASSERT_TRUE(WaitUntil([&] { return !view->Presses().empty(); }, 20s));
	std::vector<PressView::Press> presses = view->Presses();
	ASSERT_EQ(presses.size(), 1u);
	EXPECT_EQ(presses[0].buttons, static_cast<int32>(B_PRIMARY_MOUSE_BUTTON));
	EXPECT_EQ(presses[0].clicks, 1);
}

TEST_F(WaylandInputTest, TextSelectedAndCopiedInAFieldIsReadByWlPaste)
{
	BWindow* window = nullptr;
	BTextControl* field = ShowField("Copying", &window);
	Closer closer(window);
	ASSERT_NE(field, nullptr) << "the field never had the keyboard";
	ASSERT_EQ(Keys({"Grüße, 42", "-M", "ctrl", "a", "c", "-m", "ctrl"}), 0);

	// Select all made it the primary selection, and the copy the clipboard.
	EXPECT_TRUE(WaitUntil([&] { return WlPaste(false) == "Grüße, 42"; }, 20s)) << WlPaste(false);
	EXPECT_TRUE(WaitUntil([&] { return WlPaste(true) == "Grüße, 42"; }, 20s)) << WlPaste(true);
	// Offered as UTF-8 text, and as nothing else.
	EXPECT_EQ(WlPaste(false, true), "text/plain;charset=utf-8\nUTF8_STRING\nTEXT\n");
}

TEST_F(WaylandInputTest, TextFromWlCopyIsPastedIntoAField)
{
	BWindow* window = nullptr;
	BTextControl* field = ShowField("Pasting", &window);
	Closer closer(window);
	ASSERT_NE(field, nullptr) << "the field never had the keyboard";

	e2e::Process clipboard;
	ASSERT_TRUE(WlCopy(clipboard, false, "Schöne Pause"));
	ASSERT_EQ(Keys({"-M", "ctrl", "v", "-m", "ctrl"}), 0);
	EXPECT_TRUE(WaitUntil([&] { return TextOf(field) == "Schöne Pause"; }, 20s)) << TextOf(field);

	// The primary selection goes in where the middle button clicks, the
	// field emptied first (select all, which takes the primary selection,
	// and delete).
	ASSERT_EQ(Keys({"-M", "ctrl", "a", "-m", "ctrl", "-k", "BackSpace"}), 0);
	ASSERT_TRUE(WaitUntil([&] { return TextOf(field).empty(); }, 20s));
	e2e::Process primary;
	ASSERT_TRUE(WlCopy(primary, true, "mittags"));
	std::optional<Toplevel> toplevel = WaitForToplevel("Pasting");
	ASSERT_TRUE(toplevel.has_value());
	ASSERT_EQ(Pointer(toplevel->x + 100, toplevel->y + 20, {std::to_string(BTN_MIDDLE)}), 0);
	EXPECT_TRUE(WaitUntil([&] { return TextOf(field) == "mittags"; }, 20s)) << TextOf(field);
}

TEST_F(WaylandInputTest, OutsideTextIsTakenUpToTheBoundAndNoFurther)
{
	// The selections reach the focused client only.
	BWindow* window = nullptr;
	BTextControl* field = ShowField("Bounds", &window);
	Closer closer(window);
	ASSERT_NE(field, nullptr) << "the field never had the keyboard";

	struct Case {
		size_t bytes;
		bool taken;
	};
	const size_t bound = 64 * 1024;
	for (const Case& test : {Case{bound, true}, Case{bound + 1, false}}) {
		for (ClipboardKind kind : {ClipboardKind::kClipboard, ClipboardKind::kPrimary}) {
			SCOPED_TRACE(std::to_string(test.bytes) + " bytes in the " +
			             (kind == ClipboardKind::kPrimary ? "primary selection" : "clipboard"));
			const std::string text(test.bytes, 'x');
			e2e::Process holder;
			ASSERT_TRUE(WlCopy(holder, kind == ClipboardKind::kPrimary, text));
			EXPECT_TRUE(ReadsSoon(kind, test.taken ? text.c_str() : nullptr));
		}
	}
}

TEST_F(WaylandInputTest, OutsideTextOfferedInOneTypeIsTakenAsThatTypeSays)
{
	BWindow* window = nullptr;
	BTextControl* field = ShowField("Types", &window);
	Closer closer(window);
	ASSERT_NE(field, nullptr) << "the field never had the keyboard";

	struct Case {
		const char* type;
		const char* offered;
		const char* taken; // null: not text we take
	};
	const Case cases[] = {
	    {"STRING", "\xe9t\xe9", "\xc3\xa9t\xc3\xa9"}, // an old X client's Latin-1
	    {"UTF8_STRING", "\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
	    {"text/plain;charset=UTF-8", "Pause", "Pause"},
	    {"text/html", "<b>Pause</b>", nullptr},
	};
	for (const Case& test : cases) {
		for (ClipboardKind kind : {ClipboardKind::kClipboard, ClipboardKind::kPrimary}) {
			const bool primary = kind == ClipboardKind::kPrimary;
			SCOPED_TRACE(std::string(test.type) + (primary ? " as the primary selection" : ""));
			e2e::Process holder;
			ASSERT_TRUE(holder.Start({LW_HOLD_SELECTION, Sway().SocketPath(),
			    primary ? "primary" : "clipboard", test.type, test.offered}));
			ASSERT_TRUE(WaitUntil(
			    [&] { return WlPaste(primary, true) == std::string(test.type) + "\n"; }, 20s));
			EXPECT_TRUE(ReadsSoon(kind, test.taken));
		}
	}
}

TEST_F(WaylandInputTest, AnOfferThatNeverEndsIsGivenUpAndTheFieldTypesOn)
{
	BWindow* window = nullptr;
	BTextControl* field = ShowField("Stuck", &window);
	Closer closer(window);
	ASSERT_NE(field, nullptr) << "the field never had the keyboard";
	e2e::Process stuck;
	ASSERT_TRUE(stuck.Start(
	    {LW_HOLD_SELECTION, Sway().SocketPath(), "clipboard", "text/plain;charset=utf-8"}));
	ASSERT_TRUE(
	    WaitUntil([&] { return WlPaste(false, true) == "text/plain;charset=utf-8\n"; }, 20s));

	// The paste gives up; the keys after it are typed.
	ASSERT_EQ(Keys({"-M", "ctrl", "v", "-m", "ctrl", "ok"}), 0);
	EXPECT_TRUE(WaitUntil([&] { return TextOf(field) == "ok"; }, 20s)) << TextOf(field);
	BString pasted;
	EXPECT_FALSE(platform::GetClipboardText(ClipboardKind::kClipboard, &pasted));
}

} // namespace
