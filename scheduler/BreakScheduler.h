// The break scheduler: three countdowns in seconds, Micro Pause (MP), Rest
// Break (RB) and Daily Limit (DL), each ticked once a second by its own
// BMessageRunner, and what happens when one falls due.
//
// It lives inside the tray view and runs on the tray view's thread: the view
// calls Attached() from AttachedToWindow() and hands every message to
// HandleMessage() first. The tick runners post to the handler given at
// construction (the view). Whatever the scheduler needs from outside (an
// alert, a break window, a command, a save, the screen) goes through the
// SchedulerHost, which the view implements.
//
// The settings record is shared with the settings windows, which write it on
// their threads. The enable, show-alert, block-input and DL action flags are
// read from the live record each time a tick needs them; intervals, lengths
// and the limit are copied at each restart of their countdown and used from
// the copies.
#pragma once

#include <memory>

#include <Rect.h>
#include <SupportDefs.h>

#include "AppSettings.h"
#include "SchedulerHost.h"
#include "SchedulerMessages.h"
#include "TimeStruct.h"

class BHandler;
class BMessage;
class BMessageRunner;

enum class CountdownState : uint8 {
	kIdle, // no tick source yet
	kCounting,
	kAsking,  // its alert is shown and the thread waits for the answer
	kOnBreak, // MP and RB: its break window is open
	kSpent,   // DL: fell due; only a restart leads out
};

class BreakScheduler {
public:
	static constexpr bigtime_t kTickInterval = 1000000;
	static constexpr float kBreakWindowWidth = 250.0f;
	static constexpr float kBreakWindowHeight = 200.0f;
	static constexpr const char* kShutdownCommand = "shutdown";

	// `tickTarget` receives the ticks and must hand them back through
	// HandleMessage(). Without a record (a view made only to be archived)
	// the scheduler starts nothing and ignores its messages.
	BreakScheduler(
	    BHandler* tickTarget, std::shared_ptr<AppSettings> settings, SchedulerHost* host);
	~BreakScheduler();
	BreakScheduler(const BreakScheduler&) = delete;
	BreakScheduler& operator=(const BreakScheduler&) = delete;

	// From AttachedToWindow(): restarts all countdowns, then computes the
	// frame of break windows from the main screen.
	void Attached();
	// Handles the six scheduler messages and returns true for them; false
	// for any other message, which the caller handles itself.
	bool HandleMessage(BMessage* message);

	// Restart one countdown from the record: fresh copies of its times, the
	// full interval, and a new tick source. Deleting the old source takes
	// back its ticks that still wait in the queue (an alert that waited for
	// minutes leaves one a second), so a restart is always a full interval;
	// the other countdowns' ticks stay queued and count, in order. Enable
	// flags and window-open flags are left alone.
	void ResetMPTimer();
	void ResetRBTimer();
	void ResetDLTimer();
	void ResetTimers();
	// Copies the record's five triples into the TimeStructs.
	void UpdateTimeStructs();

	// State, for the tray view's thread (or with its looper locked).
	int32 MPRemaining() const { return fMPRemaining; }
	int32 RBRemaining() const { return fRBRemaining; }
	int32 DLRemaining() const { return fDLRemaining; }
	bool MPWindowOpen() const { return fMPWindowOpen; }
	bool RBWindowOpen() const { return fRBWindowOpen; }
	BRect BreakFrame() const { return fBreakFrame; }
	CountdownState MPState() const;
	CountdownState RBState() const;
	CountdownState DLState() const;
	const TimeStruct& MPInterval() const { return fMPInterval; }
	const TimeStruct& MPDuration() const { return fMPDuration; }
	const TimeStruct& RBInterval() const { return fRBInterval; }
	const TimeStruct& RBDuration() const { return fRBDuration; }
	const TimeStruct& DLMax() const { return fDLMax; }
	const std::shared_ptr<AppSettings>& Settings() const { return fSettings; }

private:
	enum class Asking : uint8 { kNone, kMP, kRB, kDL };

	void _BreakTick(BreakKind kind);
	void _DLTick();
	void _WindowClosed(BreakKind kind);
	void _SettingsChanged();
	void _ResetBreakTimer(BreakKind kind);
	int32 _Ask(AlertKind kind);
	void _Restart(std::unique_ptr<BMessageRunner>& runner, uint32 tickCode);
	void _ComputeBreakFrame();

	BHandler* fTickTarget;
	std::shared_ptr<AppSettings> fSettings;
	SchedulerHost* fHost;

	TimeStruct fMPInterval;
	TimeStruct fMPDuration;
	TimeStruct fRBInterval;
	TimeStruct fRBDuration;
	TimeStruct fDLMax;

	std::unique_ptr<BMessageRunner> fMPRunner;
	std::unique_ptr<BMessageRunner> fRBRunner;
	std::unique_ptr<BMessageRunner> fDLRunner;

	int32 fMPRemaining = 0;
	int32 fRBRemaining = 0;
	int32 fDLRemaining = 0;
	// What each countdown started from at its last restart: one that
	// started at zero or below sinks for good and never falls due.
	int32 fMPStart = 0;
	int32 fRBStart = 0;
	int32 fDLStart = 0;
	bool fMPWindowOpen = false;
	bool fRBWindowOpen = false;
	bool fDLSpent = false;
	Asking fAsking = Asking::kNone;

	BRect fBreakFrame;
};
