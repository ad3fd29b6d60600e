// The tray icon's docking decisions, driven without a server: each case is a
// sequence of what the icon's window hears, and the steps it is told to take.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TrayDock.h"

using platform::x11::TrayDock;

namespace {

// Runs a table of event lists through a TrayDock and compares the steps it answers, written as one
// string, and the state it ends in. Steps() turns each event into the matching call on the dock
// and Describe() turns each returned step into words, so a case reads like "dock 7 #1, own".
// Manager ids, attempt numbers and times all come from the table, which lets a case put events in
// an order or at a moment that a real tray would seldom produce.
constexpr uint32 kTray = 7;
constexpr uint32 kOtherTray = 8;
// Times are in microseconds, the unit of bigtime_t.
constexpr bigtime_t kSecond = 1000000;

// One thing the icon's window hears. Kinds that carry no data leave the other members at 0, as in
// {E::kEmbedded}.
struct Event {
	enum Kind { kShow, kHide, kManager, kTimeout, kEmbedded, kReparentRoot, kReparentPanel, kLost };
	Kind kind;
	// kShow, kManager, kLost: the manager then (0: none); kTimeout: the
	// attempt; kLost: `at` is when.
	uint32 value = 0;
	bigtime_t at = 0;
};

// The manager and the attempt are part of a dock step's text, so asking the wrong tray or reusing
// a number fails a case. "own (refused)" is kept apart from "own": the first follows a tray that
// was asked twice in vain, the second having no tray.
std::string Describe(const TrayDock::Step& step)
{
	switch (step.kind) {
		case TrayDock::Step::kNothing:
			return "-";
		case TrayDock::Step::kDock:
			return "dock " + std::to_string(step.manager) + " #" + std::to_string(step.attempt);
		case TrayDock::Step::kOwnWindow:
			return step.refused ? "own (refused)" : "own";
		case TrayDock::Step::kGiveUp:
			return "give up";
	}
	// Matches no expected text, so a step of an unknown kind fails its case.
	return "?";
}

// The steps the events lead to, in order; events that answer none add
// nothing.
std::string Steps(TrayDock& dock, const std::vector<Event>& events)
{
	std::string steps;
	// A kNothing step is added too, as "-"; only calls that return no step leave no trace. Show
	// without a tray, hide, then a new tray gives "own, -", with nothing for the hide.
	auto add = [&](const TrayDock::Step& step) {
		steps += (steps.empty() ? "" : ", ") + Describe(step);
	};
	for (const Event& event : events) {
		switch (event.kind) {
			case Event::kShow:
				add(dock.Show(event.value));
				break;
			case Event::kHide:
				dock.Hide();
				break;
			case Event::kManager:
				add(dock.ManagerChanged(event.value));
				break;
			case Event::kTimeout:
				// No timer runs here: the case says which attempt's time is up and so can deliver
				// an outdated one. After tray 8 has replaced tray 7, timeout 1 gives "-", while
				// timeout 2 gives "dock 8 #3".
				add(dock.DockTimedOut(event.value));
				break;
			case Event::kEmbedded:
				dock.Embedded();
				break;
			case Event::kReparentRoot:
			case Event::kReparentPanel:
				// True means the new parent is the root, which does not count as docked, so the
				// timeout still leads to a second request. Any other parent counts as the panel.
				dock.Reparented(event.kind == Event::kReparentRoot);
				break;
			case Event::kLost:
				add(dock.Destroyed(event.value, event.at));
				break;
		}
	}
	return steps;
}

// Words instead of enum values, so that a failed comparison prints states a reader can tell apart.
const char* Name(TrayDock::State state)
{
	switch (state) {
		case TrayDock::State::kHidden:
			return "hidden";
		case TrayDock::State::kDocking:
			return "docking";
		case TrayDock::State::kDocked:
			return "docked";
		case TrayDock::State::kOwnWindow:
			return "own window";
	}
	return "?";
}

} // namespace

TEST(TrayDock, EventSequencesLeadToTheirSteps)
{
	using E = Event;
	struct Case {
		const char* name;
		std::vector<Event> events;
		std::string steps;
		TrayDock::State state;
	};
	// Attempt numbers go up with every dock request, also across hiding and a change of tray,
	// while an "own" step uses none. Each tray gets two requests, and a docking that worked allows
	// a second one again. The remake limit looks at when earlier losses happened: losses at 0, 1
	// and 2 s are answered with #2, #3 and #4, and a fourth at exactly kRemakePeriod gives up,
	// whereas one microsecond later the loss at 0 no longer counts and #5 follows.
	const Case cases[] = {
	    // Showing.
	    {"shown with a tray", {{E::kShow, kTray}, {E::kEmbedded}}, "dock 7 #1",
	        TrayDock::State::kDocked},
	    {"shown without a tray", {{E::kShow, 0}}, "own", TrayDock::State::kOwnWindow},
	    {"reparented to the root is not docked",
	        {{E::kShow, kTray}, {E::kReparentRoot}, {E::kTimeout, 1}, {E::kTimeout, 2}},
	        "dock 7 #1, dock 7 #2, own (refused)", TrayDock::State::kOwnWindow},
	    {"reparented into the panel is docked",
	        {{E::kShow, kTray}, {E::kReparentPanel}, {E::kTimeout, 1}}, "dock 7 #1, -",
	        TrayDock::State::kDocked},
	    // Managers coming and going.
	    {"a tray starts", {{E::kShow, 0}, {E::kManager, kTray}}, "own, dock 7 #1",
	        TrayDock::State::kDocking},
	    {"the tray goes", {{E::kShow, kTray}, {E::kEmbedded}, {E::kManager, 0}}, "dock 7 #1, own",
	        TrayDock::State::kOwnWindow},
	    {"no tray, and still none", {{E::kShow, 0}, {E::kManager, 0}}, "own, -",
	        TrayDock::State::kOwnWindow},
	    {"another tray replaces it", {{E::kShow, kTray}, {E::kEmbedded}, {E::kManager, kOtherTray}},
	        "dock 7 #1, dock 8 #2", TrayDock::State::kDocking},
	    {"the same tray announced again", {{E::kShow, kTray}, {E::kManager, kTray}}, "dock 7 #1, -",
	        TrayDock::State::kDocking},
	    {"a tray while hidden", {{E::kManager, kTray}, {E::kManager, 0}}, "-, -",
	        TrayDock::State::kHidden},
	    {"a tray after hiding", {{E::kShow, 0}, {E::kHide}, {E::kManager, kTray}}, "own, -",
	        TrayDock::State::kHidden},
	    // The dock request's timeout.
	    {"a tray that never embeds is asked once more",
	        {{E::kShow, kTray}, {E::kTimeout, 1}, {E::kTimeout, 2}},
	        "dock 7 #1, dock 7 #2, own (refused)", TrayDock::State::kOwnWindow},
	    {"embedded when asked once more",
	        {{E::kShow, kTray}, {E::kTimeout, 1}, {E::kEmbedded}, {E::kTimeout, 2}},
	        "dock 7 #1, dock 7 #2, -", TrayDock::State::kDocked},
	    {"asked once more again after a docking that worked",
	        {{E::kShow, kTray}, {E::kTimeout, 1}, {E::kEmbedded}, {E::kLost, kTray, 0},
	            {E::kTimeout, 3}},
	        "dock 7 #1, dock 7 #2, dock 7 #3, dock 7 #4", TrayDock::State::kDocking},
	    {"a new tray is asked twice as well",
	        {{E::kShow, kTray}, {E::kTimeout, 1}, {E::kManager, kOtherTray}, {E::kTimeout, 3}},
	        "dock 7 #1, dock 7 #2, dock 8 #3, dock 8 #4", TrayDock::State::kDocking},
	    {"embedded in time", {{E::kShow, kTray}, {E::kEmbedded}, {E::kTimeout, 1}}, "dock 7 #1, -",
	        TrayDock::State::kDocked},
	    {"the timeout of an earlier attempt",
	        {{E::kShow, kTray}, {E::kManager, kOtherTray}, {E::kTimeout, 1}, {E::kTimeout, 2}},
	        "dock 7 #1, dock 8 #2, -, dock 8 #3", TrayDock::State::kDocking},
	    {"the timeout after hiding", {{E::kShow, kTray}, {E::kHide}, {E::kTimeout, 1}},
	        "dock 7 #1, -", TrayDock::State::kHidden},
	    {"the timeout after hiding and showing again",
	        {{E::kShow, kTray}, {E::kHide}, {E::kShow, kTray}, {E::kTimeout, 1}},
	        "dock 7 #1, dock 7 #2, -", TrayDock::State::kDocking},
	    // The window destroyed by another program.
	    {"destroyed while docked", {{E::kShow, kTray}, {E::kEmbedded}, {E::kLost, kTray, 0}},
	        "dock 7 #1, dock 7 #2", TrayDock::State::kDocking},
	    {"destroyed with no tray left", {{E::kShow, kTray}, {E::kLost, 0, 0}}, "dock 7 #1, own",
	        TrayDock::State::kOwnWindow},
	    {"destroyed while hidden", {{E::kLost, kTray, 0}}, "-", TrayDock::State::kHidden},
	    {"destroyed a fourth time within the period",
	        {{E::kShow, kTray}, {E::kLost, kTray, 0}, {E::kLost, kTray, kSecond},
	            {E::kLost, kTray, 2 * kSecond}, {E::kLost, kTray, 3 * kSecond},
	            {E::kManager, kOtherTray}},
	        "dock 7 #1, dock 7 #2, dock 7 #3, dock 7 #4, give up, -", TrayDock::State::kHidden},
	    {"a fourth time just at the end of the first one's period",
	        {{E::kShow, kTray}, {E::kLost, kTray, 0}, {E::kLost, kTray, kSecond},
	            {E::kLost, kTray, 2 * kSecond}, {E::kLost, kTray, TrayDock::kRemakePeriod}},
	        "dock 7 #1, dock 7 #2, dock 7 #3, dock 7 #4, give up", TrayDock::State::kHidden},
	    {"a fourth time once the first one's period is over",
	        {{E::kShow, kTray}, {E::kLost, kTray, 0}, {E::kLost, kTray, kSecond},
	            {E::kLost, kTray, 2 * kSecond}, {E::kLost, kTray, TrayDock::kRemakePeriod + 1}},
	        "dock 7 #1, dock 7 #2, dock 7 #3, dock 7 #4, dock 7 #5", TrayDock::State::kDocking},
	    {"given up, then shown again",
	        {{E::kShow, 0}, {E::kLost, 0, 0}, {E::kLost, 0, 0}, {E::kLost, 0, 0}, {E::kLost, 0, 0},
	            {E::kShow, kTray}},
	        "own, own, own, own, give up, dock 7 #1", TrayDock::State::kDocking},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		// A new dock for each case, because attempt numbers and remembered losses would otherwise
		// carry over into the next one.
		TrayDock dock;
		// This call drives the dock, so it has to come before the state is read. Both checks are
		// non-fatal: a wrong step still shows the final state, and the remaining cases run.
		EXPECT_EQ(Steps(dock, c.events), c.steps);
		EXPECT_STREQ(Name(dock.GetState()), Name(c.state));
	}
}
