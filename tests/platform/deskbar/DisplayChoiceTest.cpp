// The tray host's choice of display from its environment: what is asked
// for decides alone; otherwise a compositor that answers wins, and X takes
// a session whose compositor does not answer.
#include <gtest/gtest.h>

#include <string>

#include "DisplayChoice.h"

using platform::host::ChooseDisplay;
using platform::host::DisplayEnvironment;
using platform::host::DisplayKind;

namespace {

// One row of the table, filled by position; the three bools in a row are easy to swap.
struct Case {
	const char* name;
	const char* backend;
	const char* display;
	const char* wayland;
	// Whether the runtime folder offers a Wayland socket although no compositor is named.
	bool socket;
	// What the two probes answer if ChooseDisplay calls them; a row may set them even where the
	// choice does not depend on them.
	bool xOpens;
	bool waylandAnswers;
	DisplayKind expected;
	// A part of the reason, not the whole text.
	const char* reasonHas;
};

TEST(DisplayChoiceTest, FollowsTheEnvironment)
{
	// A named backend is taken even if its probe would fail: "x11" with xOpens false still gives
	// kX11. With none named and both displays possible, the compositor is preferred. Only when it
	// does not answer and X opens (false, true, false) does X win; if neither answers, the choice
	// stays with Wayland and the reason mentions both.
	const Case cases[] = {
	    {"headless asked for", "headless", ":0", "wayland-1", true, true, true,
	        DisplayKind::kHeadless, "headless"},
	    {"x11 asked for in a Wayland session", "x11", ":0", "wayland-1", false, false, true,
	        DisplayKind::kX11, "as BPLATFORM_BACKEND asks"},
	    {"x11 asked for without DISPLAY", "x11", "", "wayland-1", false, false, true,
	        DisplayKind::kNone, "DISPLAY is not set"},
	    {"wayland asked for beside a working X", "wayland", ":0", "wayland-1", false, true, true,
	        DisplayKind::kWayland, "wayland on \"wayland-1\""},
	    {"wayland asked for with only the runtime socket", "wayland", "", "", true, false, false,
	        DisplayKind::kWayland, "wayland-0"},
	    {"wayland asked for with no compositor named", "wayland", ":0", "", false, true, false,
	        DisplayKind::kNone, "WAYLAND_DISPLAY is not set"},
	    {"an unknown backend", "mir", ":0", "", false, true, false, DisplayKind::kUnknownBackend,
	        "no such backend: mir"},
	    {"only X", "", ":0", "", false, false, false, DisplayKind::kX11, "x11 on \":0\""},
	    {"Xwayland beside the compositor", "", ":1", "wayland-1", false, true, true,
	        DisplayKind::kWayland, "wayland on \"wayland-1\""},
	    {"Xwayland beside the runtime socket", "", ":1", "", true, true, true,
	        DisplayKind::kWayland, "wayland-0"},
	    {"a compositor that does not answer beside X", "", ":1", "wayland-1", false, true, false,
	        DisplayKind::kX11, "compositor \"wayland-1\" does not answer"},
	    {"a session without Xwayland", "", "", "wayland-1", false, false, true,
	        DisplayKind::kWayland, "wayland on \"wayland-1\""},
	    {"only the runtime socket", "", "", "", true, false, true, DisplayKind::kWayland,
	        "wayland-0"},
	    {"an X display that does not open", "", ":9", "wayland-1", false, false, true,
	        DisplayKind::kWayland, "wayland on \"wayland-1\""},
	    {"neither answers", "", ":9", "wayland-1", false, false, false, DisplayKind::kWayland,
	        "does not open either"},
	    {"nothing at all", "", "", "", false, false, false, DisplayKind::kNone,
	        "neither DISPLAY nor WAYLAND_DISPLAY"},
	};
	for (const Case& test : cases) {
		SCOPED_TRACE(test.name);
		DisplayEnvironment environment;
		environment.backend = test.backend;
		environment.x11Display = test.display;
		environment.waylandDisplay = test.wayland;
		environment.waylandSocket = test.socket;
		// The probes capture the row by reference, which holds because they are called within this
		// pass of the loop.
		environment.x11Opens = [&] { return test.xOpens; };
		environment.waylandAnswers = [&] { return test.waylandAnswers; };
		platform::host::DisplayChoice choice = ChooseDisplay(environment);
		EXPECT_EQ(choice.kind, test.expected);
		EXPECT_NE(choice.reason.find(test.reasonHas), std::string::npos) << choice.reason;
	}
}

TEST(DisplayChoiceTest, AsksTheDisplaysOnlyWhenBothCouldServe)
{
	// Connecting to a display that hangs must not delay a choice that does
	// not depend on it.
	int asked = 0;
	DisplayEnvironment environment;
	// The comma operator counts the call and then returns true, so any probe leaves a trace in
	// asked.
	environment.x11Opens = [&] { return ++asked, true; };
	environment.waylandAnswers = [&] { return ++asked, true; };
	// Both displays are set for each backend, so a probe would have something to ask, yet the
	// named backend settles the choice.
	for (const char* backend : {"headless", "x11", "wayland"}) {
		environment.backend = backend;
		environment.x11Display = ":0";
		environment.waylandDisplay = "wayland-1";
		ChooseDisplay(environment);
	}
	// x11Display is still ":0" from the loop. With the compositor's name cleared, X is the only
	// candidate, so it is chosen without being opened.
	environment.backend = "";
	environment.waylandDisplay = "";
	EXPECT_EQ(ChooseDisplay(environment).kind, DisplayKind::kX11);
	// Covers all four choices: the three named backends and the one with X alone.
	EXPECT_EQ(asked, 0);
}

} // namespace
