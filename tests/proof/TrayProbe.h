// A real tray view with a probe around its message handler, in a tray window
// of the test's own, for the long and concurrent runs of the program.
//
// ProbedReplicant is LWReplicant itself; it only takes a snapshot of the
// scheduler's read-only state and of the live record before and after every
// message that the view handles, on the view's thread, and hands both to a
// Probe. The probe counts what a user would see (break windows opened,
// closed messages, settings-changed reports, "shutdown" commands) and checks
// the rules that hold however threads interleave:
//   - a closed message comes only while a window of its kind is open;
//   - a window opens only on the tick that takes its countdown from 1 to 0;
//   - "shutdown" runs at most once per restart of the Daily Limit, and only
//     on its due tick;
//   - nothing changes the countdowns but their own messages.
// In strict mode (one thread drives everything, so flags do not change while
// a message is handled) it also checks each message against the exact rule:
// the value every countdown takes, when it restarts, which answer an alert
// got, and that each countdown gets one tick a second after its restart.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <Message.h>
#include <View.h>
#include <Window.h>
#include <platform/Command.h>
#include <platform/VirtualClock.h>

#include "AppSettings.h"
#include "BreakScheduler.h"
#include "LWReplicant.h"
#include "SchedulerMessages.h"
#include "TrayMessages.h"

namespace proof {

enum Kind : int { kMP = 0, kRB = 1, kDL = 2 };
constexpr int kKinds = 3;
constexpr int kBreakKinds = 2;
constexpr const char* kKindNames[kKinds] = {"MP", "RB", "DL"};
constexpr const char* kBreakTitles[kBreakKinds] = {"MicroPause Status", "Rest Break Status"};

inline int32 OneLess(int32 value)
{
	return static_cast<int32>(static_cast<uint32>(value) - 1u);
}

struct Snapshot {
	int32 remaining[kKinds] = {};
	bool open[kBreakKinds] = {};
	CountdownState state[kKinds] = {};
	bool enabled[kKinds] = {};
	bool showAlert[kKinds] = {};
	bool autoShutdown = false;
	// The record's totals now: MP and RB intervals, the DL limit.
	int32 total[kKinds] = {};
	// The scheduler's copies of the totals, made at its last restarts.
	int32 copied[kKinds] = {};
	size_t commands = 0;
	bigtime_t now = 0;
};

class Probe {
public:
	explicit Probe(bool strict) : fStrict(strict) {}

	platform::CommandRecorder& Commands() { return fCommands; }

	// An answer that the next alert gets: from the AlertScript (scripted) or
	// clicked by the test (given right before the click).
	void PushAnswer(int32 answer, bool scripted)
	{
		std::lock_guard<std::mutex> lock(fLock);
		fAnswers.push_back({answer, scripted});
	}
	int32 ScriptedAnswersLeft() const
	{
		std::lock_guard<std::mutex> lock(fLock);
		int32 count = 0;
		for (const Answer& answer : fAnswers)
			count += answer.scripted ? 1 : 0;
		return count;
	}
	int32 AnswersLeft() const
	{
		std::lock_guard<std::mutex> lock(fLock);
		return static_cast<int32>(fAnswers.size());
	}

	// The countdowns were started by the view's attachment.
	void Attached(const Snapshot& after)
	{
		std::lock_guard<std::mutex> lock(fLock);
		fLast = after;
		for (int kind = 0; kind < kKinds; kind++) {
			_Restarted(kind, after);
			if (fStrict && after.remaining[kind] != after.total[kind])
				_Fail("attach", kind, "does not start from the record's total", Snapshot(), after);
		}
	}

	void Check(uint32 what, const Snapshot& before, const Snapshot& after)
	{
		std::lock_guard<std::mutex> lock(fLock);
		fHandled++;
		fLast = after;
		if (after.commands > before.commands + 1 ||
		    (after.commands != before.commands && what != MSG_DL_TICK))
			_Fail(_Name(what), kDL, "ran a command outside the limit's due tick", before, after);
		switch (what) {
			case MSG_MP_TICK:
				_BreakTick(kMP, before, after);
				break;
			case MSG_RB_TICK:
				_BreakTick(kRB, before, after);
				break;
			case MSG_DL_TICK:
				_DLTick(before, after);
				break;
			case MSG_MP_WINDOW_CLOSED:
				_WindowClosed(kMP, before, after);
				break;
			case MSG_RB_WINDOW_CLOSED:
				_WindowClosed(kRB, before, after);
				break;
			case MSG_SETTINGS_CHANGED:
				_SettingsChanged(before, after);
				break;
			default:
				_Unchanged(what, before, after);
		}
	}

	// At a moment when nothing is queued or running: each countdown got one
	// tick per second since its last restart, however long an alert waited
	// before or after it (a restart drops the ticks its old source left
	// queued).
	void CheckTiming(bigtime_t now)
	{
		std::lock_guard<std::mutex> lock(fLock);
		if (!fStrict)
			return;
		for (int kind = 0; kind < kKinds; kind++) {
			if (!fTimingValid[kind])
				continue;
			const int64 expected = (now - fRestartTime[kind]) / 1000000;
			if (fTicksSince[kind] != expected) {
				_Error(std::string(kKindNames[kind]) + ": " + std::to_string(fTicksSince[kind]) +
				       " ticks in the " + std::to_string(expected) + " s since its restart at " +
				       std::to_string(fRestartTime[kind] / 1000000) + " s");
			}
		}
	}

	std::vector<std::string> Errors() const
	{
		std::lock_guard<std::mutex> lock(fLock);
		return fErrors;
	}
	Snapshot Last() const
	{
		std::lock_guard<std::mutex> lock(fLock);
		return fLast;
	}
	int32 Opens(int kind) const { return fOpens[kind]; }
	int32 Closed(int kind) const { return fClosed[kind]; }
	int32 Alerts(int kind) const { return fAlerts[kind]; }
	int32 Cancels(int kind) const { return fCancels[kind]; }
	int32 Restarts(int kind) const { return fRestarts[kind]; }
	int32 Ticks(int kind) const { return fTicks[kind]; }
	int32 SettingsChanged() const { return fSettingsChanged; }
	int32 Shutdowns() const { return fShutdowns; }
	int64 Handled() const { return fHandled; }

private:
	struct Answer {
		int32 value;
		bool scripted;
	};

	void _BreakTick(int kind, const Snapshot& before, const Snapshot& after)
	{
		fTicks[kind]++;
		fTicksSince[kind]++;
		const bool opened = !before.open[kind] && after.open[kind];
		if (opened) {
			fOpens[kind]++;
			if (before.remaining[kind] != 1 || after.remaining[kind] != 0)
				_Fail("tick", kind, "opened its window off its due tick", before, after);
		}
		if (before.open[kind] && !after.open[kind])
			_Fail("tick", kind, "a tick closed the window", before, after);
		_OthersUnchanged("tick", kind, before, after);
		const bool due = before.enabled[kind] && !before.open[kind] && before.remaining[kind] == 1;
		if (due && before.showAlert[kind]) {
			fAlerts[kind]++;
			fCancels[kind] += opened ? 0 : 1;
		}
		if (!fStrict)
			return;

		const char* what = "tick";
		if (!before.enabled[kind]) {
			if (after.remaining[kind] != before.remaining[kind] || opened)
				_Fail(what, kind, "moved while switched off", before, after);
			return;
		}
		const int32 old = before.remaining[kind];
		if (before.open[kind] || old != 1) {
			if (after.remaining[kind] != OneLess(old) || opened)
				_Fail(what, kind, "did not count down by one", before, after);
			return;
		}
		// Due.
		if (before.showAlert[kind]) {
			Answer answer;
			if (!_TakeAnswer(&answer)) {
				_Fail(what, kind, "an alert was answered with no answer given", before, after);
				return;
			}
			if (answer.value == 0) {
				if (opened || after.remaining[kind] != after.total[kind])
					_Fail(
					    what, kind, "\"Cancel\" did not restart the full interval", before, after);
				_Restarted(kind, after);
				return;
			}
		}
		if (!opened || after.remaining[kind] != 0)
			_Fail(what, kind, "fell due but opened no window", before, after);
	}

	void _DLTick(const Snapshot& before, const Snapshot& after)
	{
		fTicks[kDL]++;
		fTicksSince[kDL]++;
		const size_t commands = after.commands - before.commands;
		if (commands > 0) {
			fShutdowns++;
			fShutdownsSinceRestart++;
			if (fShutdownsSinceRestart > 1)
				_Fail("tick", kDL, "\"shutdown\" twice in one run of the limit", before, after);
			if (before.state[kDL] == CountdownState::kSpent ||
			    after.state[kDL] != CountdownState::kSpent)
				_Fail("tick", kDL, "\"shutdown\" off the limit's due tick", before, after);
		}
		if (before.state[kDL] == CountdownState::kSpent &&
		    after.state[kDL] != CountdownState::kSpent)
			_Fail("tick", kDL, "a tick restarted a spent limit", before, after);
		for (int kind = kMP; kind <= kRB; kind++) {
			if (after.remaining[kind] != before.remaining[kind] ||
			    after.open[kind] != before.open[kind])
				_Fail("tick", kDL, "changed a break countdown", before, after);
		}
		const bool due = before.enabled[kDL] && before.remaining[kDL] == 1;
		if (due && before.showAlert[kDL]) {
			fAlerts[kDL]++;
			fCancels[kDL] += after.state[kDL] == CountdownState::kSpent ? 0 : 1;
		}
		if (!fStrict)
			return;

		if (!before.enabled[kDL]) {
			if (after.remaining[kDL] != before.remaining[kDL] || commands != 0)
				_Fail("tick", kDL, "moved while switched off", before, after);
			return;
		}
		const int32 old = before.remaining[kDL];
		if (old != 1) {
			if (after.remaining[kDL] != OneLess(old) || commands != 0)
				_Fail("tick", kDL, "did not count down by one", before, after);
			return;
		}
		bool expectShutdown = before.autoShutdown;
		if (before.showAlert[kDL]) {
			Answer answer;
			if (!_TakeAnswer(&answer)) {
				_Fail("tick", kDL, "an alert was answered with no answer given", before, after);
				return;
			}
			if (answer.value == 0) {
				if (commands != 0 || after.remaining[kDL] != after.total[kDL] ||
				    after.state[kDL] != CountdownState::kCounting)
					_Fail("tick", kDL, "\"Cancel\" did not restart the limit", before, after);
				_Restarted(kDL, after);
				return;
			}
			expectShutdown = true;
		}
		if (commands != (expectShutdown ? 1u : 0u) || after.remaining[kDL] != 0 ||
		    after.state[kDL] != CountdownState::kSpent)
			_Fail("tick", kDL,
			    expectShutdown ? "fell due without \"shutdown\"" : "fell due and did something",
			    before, after);
	}

	void _WindowClosed(int kind, const Snapshot& before, const Snapshot& after)
	{
		fClosed[kind]++;
		if (!before.open[kind])
			_Fail("closed", kind, "a closed message with no window open", before, after);
		if (after.open[kind])
			_Fail("closed", kind, "the window stays marked open", before, after);
		_OthersUnchanged("closed", kind, before, after);
		if (fStrict && after.remaining[kind] != after.total[kind])
			_Fail("closed", kind, "did not restart the full interval", before, after);
		_Restarted(kind, after);
	}

	void _SettingsChanged(const Snapshot& before, const Snapshot& after)
	{
		fSettingsChanged++;
		for (int kind = 0; kind < kBreakKinds; kind++) {
			if (after.open[kind] != before.open[kind])
				_Fail("settings changed", kind, "changed a window's flag", before, after);
		}
		if (after.state[kDL] == CountdownState::kSpent)
			_Fail("settings changed", kDL, "left the limit spent", before, after);
		for (int kind = 0; kind < kKinds; kind++) {
			if (fStrict && after.remaining[kind] != after.total[kind])
				_Fail("settings changed", kind, "did not restart from the record", before, after);
			if (after.copied[kind] != after.total[kind] && fStrict)
				_Fail("settings changed", kind, "copied another total", before, after);
			_Restarted(kind, after);
		}
	}

	void _Unchanged(uint32 what, const Snapshot& before, const Snapshot& after)
	{
		for (int kind = 0; kind < kKinds; kind++) {
			if (after.remaining[kind] != before.remaining[kind] ||
			    (kind < kBreakKinds && after.open[kind] != before.open[kind]))
				_Fail(_Name(what), kind, "a message of another kind moved it", before, after);
		}
	}

	void _OthersUnchanged(const char* what, int kind, const Snapshot& before, const Snapshot& after)
	{
		for (int other = 0; other < kKinds; other++) {
			if (other == kind)
				continue;
			if (after.remaining[other] != before.remaining[other] ||
			    (other < kBreakKinds && after.open[other] != before.open[other]))
				_Fail(
				    what, kind, (std::string("moved ") + kKindNames[other]).c_str(), before, after);
		}
	}

	void _Restarted(int kind, const Snapshot& after)
	{
		fRestarts[kind]++;
		fRestartTime[kind] = after.now;
		fTicksSince[kind] = 0;
		fTimingValid[kind] = true;
		if (kind == kDL)
			fShutdownsSinceRestart = 0;
	}

	bool _TakeAnswer(Answer* answer)
	{
		if (fAnswers.empty())
			return false;
		*answer = fAnswers.front();
		fAnswers.pop_front();
		return true;
	}

	static std::string _Name(uint32 what)
	{
		char code[5] = {static_cast<char>(what >> 24), static_cast<char>(what >> 16),
		    static_cast<char>(what >> 8), static_cast<char>(what), 0};
		return std::string("'") + code + "'";
	}

	void _Fail(const std::string& what, int kind, const char* why, const Snapshot& before,
	    const Snapshot& after)
	{
		char line[400];
		snprintf(line, sizeof(line),
		    "%s at %lld s: %s %s (remaining %d -> %d, open %d/%d -> %d/%d, record total %d, "
		    "enabled %d, alert %d)",
		    kKindNames[kind], static_cast<long long>(after.now / 1000000), what.c_str(), why,
		    before.remaining[kind], after.remaining[kind], before.open[0], before.open[1],
		    after.open[0], after.open[1], after.total[kind], before.enabled[kind],
		    before.showAlert[kind]);
		_Error(line);
	}

	void _Error(const std::string& line)
	{
		// Enough to see the first faults; a broken rule repeats itself.
		if (fErrors.size() < 20)
			fErrors.push_back(line);
	}

	const bool fStrict;
	platform::CommandRecorder fCommands;
	mutable std::mutex fLock;
	std::deque<Answer> fAnswers;
	std::vector<std::string> fErrors;
	Snapshot fLast;
	bool fTimingValid[kKinds] = {};
	bigtime_t fRestartTime[kKinds] = {};
	int64 fTicksSince[kKinds] = {};
	int32 fShutdownsSinceRestart = 0;
	std::atomic<int32> fOpens[kBreakKinds] = {};
	std::atomic<int32> fClosed[kBreakKinds] = {};
	std::atomic<int32> fAlerts[kKinds] = {};
	std::atomic<int32> fCancels[kKinds] = {};
	std::atomic<int32> fRestarts[kKinds] = {};
	std::atomic<int32> fTicks[kKinds] = {};
	std::atomic<int32> fSettingsChanged = 0;
	std::atomic<int32> fShutdowns = 0;
	std::atomic<int64> fHandled = 0;
};

// The real tray view, made as the tray host makes it (from the archive of
// an inert one, through the live constructor), with the probe around its
// handler. It runs on the tray window's thread like any tray view.
class ProbedReplicant : public LWReplicant {
public:
	ProbedReplicant(BMessage* archive, Probe* probe) : LWReplicant(archive), fProbe(probe) {}

	void AttachedToWindow() override
	{
		LWReplicant::AttachedToWindow();
		fProbe->Attached(Take());
	}

	void MessageReceived(BMessage* message) override
	{
		const uint32 what = message->what;
		Snapshot before = Take();
		LWReplicant::MessageReceived(message);
		fProbe->Check(what, before, Take());
	}

	Snapshot Take() const
	{
		Snapshot s;
		const BreakScheduler& scheduler = *Scheduler();
		const AppSettings& record = *Settings();
		s.remaining[kMP] = scheduler.MPRemaining();
		s.remaining[kRB] = scheduler.RBRemaining();
		s.remaining[kDL] = scheduler.DLRemaining();
		s.open[kMP] = scheduler.MPWindowOpen();
		s.open[kRB] = scheduler.RBWindowOpen();
		s.state[kMP] = scheduler.MPState();
		s.state[kRB] = scheduler.RBState();
		s.state[kDL] = scheduler.DLState();
		s.enabled[kMP] = AppSettings::Get(record.mpEnabled);
		s.enabled[kRB] = AppSettings::Get(record.rbEnabled);
		s.enabled[kDL] = AppSettings::Get(record.dlEnabled);
		s.showAlert[kMP] = AppSettings::Get(record.mpShowAlert);
		s.showAlert[kRB] = AppSettings::Get(record.rbShowAlert);
		s.showAlert[kDL] = AppSettings::Get(record.dlShowAlert);
		s.autoShutdown = AppSettings::Get(record.dlAutoShutdown);
		s.total[kMP] = record.MPInterval().TotalSeconds();
		s.total[kRB] = record.RBInterval().TotalSeconds();
		s.total[kDL] = record.DLMax().TotalSeconds();
		s.copied[kMP] = scheduler.MPInterval().TotalSeconds();
		s.copied[kRB] = scheduler.RBInterval().TotalSeconds();
		s.copied[kDL] = scheduler.DLMax().TotalSeconds();
		s.commands = fProbe->Commands().Commands().size();
		s.now = platform::VirtualClock::Now();
		return s;
	}

private:
	Probe* fProbe;
};

// The tray host's part: a small borderless window that holds the tray view
// and, on request, takes it out and deletes it on its own thread, as the
// host does when an item is removed.
class TestTrayWindow : public BWindow {
public:
	static constexpr uint32 kRemoveView = 'PRrv';

	TestTrayWindow()
	    : BWindow(BRect(900, 740, 915, 755), "tray", B_NO_BORDER_WINDOW_LOOK,
	          B_FLOATING_ALL_WINDOW_FEEL, B_NOT_CLOSABLE)
	{
	}

	void MessageReceived(BMessage* message) override
	{
		if (message->what != kRemoveView) {
			BWindow::MessageReceived(message);
			return;
		}
		if (BView* view = ChildAt(0)) {
			RemoveChild(view);
			delete view;
		}
	}
};

// Makes the live probed view from the archive of an inert one.
inline ProbedReplicant* MakeProbedReplicant(Probe* probe)
{
	LWReplicant inert;
	BMessage archive;
	inert.Archive(&archive);
	if (!validate_instantiation(&archive, LWReplicant::kItemName))
		return nullptr;
	return new ProbedReplicant(&archive, probe);
}

} // namespace proof
