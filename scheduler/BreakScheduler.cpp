#include "BreakScheduler.h"

#include <Handler.h>
#include <Message.h>
#include <MessageRunner.h>
#include <Messenger.h>
#include <platform/Assert.h>

namespace {

// SchedulerAlert::For() uses the kind as an index, so the entries must stay in the order of
// AlertKind's values.
const SchedulerAlert kAlerts[] = {
    {AlertKind::kMicroPause, "about", "Time for a Micro Pause", {"Cancel", "Ok"}, true},
    {AlertKind::kRestBreak, "about", "Time for a Rest Break", {"Cancel", "Ok"}, true},
    {AlertKind::kDailyLimit, "about",
        "Daily Limit Reached.\n\nYou should REALLY ShutDown now.\n\nWant to ShutDown now? ",
        {"Cancel", "Ok"}, true},
};

// One second less, wrapping instead of overflowing: a countdown that started
// at the most negative total goes on sinking without undefined behaviour.
int32 OneLess(int32 value)
{
	return static_cast<int32>(static_cast<uint32>(value) - 1u);
}

template <typename T> T Live(const std::atomic<T>& field)
{
	return AppSettings::Get(field);
}

} // namespace

const SchedulerAlert& SchedulerAlert::For(AlertKind kind)
{
	return kAlerts[static_cast<int>(kind)];
}

BreakScheduler::BreakScheduler(
    BHandler* tickTarget, std::shared_ptr<AppSettings> settings, SchedulerHost* host)
    : fTickTarget(tickTarget), fSettings(std::move(settings)), fHost(host)
{
	// Only copies the times; no ticks come before Attached() or one of the resets has run.
	UpdateTimeStructs();
}

// Defined here because the runners' unique_ptrs need the complete BMessageRunner, which the header
// only declares.
BreakScheduler::~BreakScheduler() = default;

void BreakScheduler::Attached()
{
	ResetTimers();
	_ComputeBreakFrame();
}

bool BreakScheduler::HandleMessage(BMessage* message)
{
	if (message == nullptr)
		return false;
	switch (message->what) {
		case MSG_MP_TICK:
			_BreakTick(BreakKind::kMicroPause);
			return true;
		case MSG_RB_TICK:
			_BreakTick(BreakKind::kRestBreak);
			return true;
		case MSG_DL_TICK:
			_DLTick();
			return true;
		case MSG_MP_WINDOW_CLOSED:
			_WindowClosed(BreakKind::kMicroPause);
			return true;
		case MSG_RB_WINDOW_CLOSED:
			_WindowClosed(BreakKind::kRestBreak);
			return true;
		case MSG_SETTINGS_CHANGED:
			_SettingsChanged();
			return true;
		default:
			return false;
	}
}

void BreakScheduler::UpdateTimeStructs()
{
	if (!fSettings)
		return;
	fMPInterval = fSettings->MPInterval();
	fMPDuration = fSettings->MPDuration();
	fRBInterval = fSettings->RBInterval();
	fRBDuration = fSettings->RBDuration();
	fDLMax = fSettings->DLMax();
}

void BreakScheduler::ResetMPTimer()
{
	if (!fSettings)
		return;
	fMPInterval = fSettings->MPInterval();
	fMPDuration = fSettings->MPDuration();
	fMPRunner.reset();
	fMPRemaining = fMPStart = fMPInterval.TotalSeconds();
	_Restart(fMPRunner, MSG_MP_TICK);
}

void BreakScheduler::ResetRBTimer()
{
	if (!fSettings)
		return;
	fRBInterval = fSettings->RBInterval();
	fRBDuration = fSettings->RBDuration();
	fRBRunner.reset();
	fRBRemaining = fRBStart = fRBInterval.TotalSeconds();
	_Restart(fRBRunner, MSG_RB_TICK);
}

void BreakScheduler::ResetDLTimer()
{
	if (!fSettings)
		return;
	fDLMax = fSettings->DLMax();
	fDLRunner.reset();
	fDLRemaining = fDLStart = fDLMax.TotalSeconds();
	fDLSpent = false;
	_Restart(fDLRunner, MSG_DL_TICK);
}

void BreakScheduler::ResetTimers()
{
	ResetMPTimer();
	ResetRBTimer();
	ResetDLTimer();
}

CountdownState BreakScheduler::MPState() const
{
	// The order matters: the runner still exists during an alert or a break, so testing it first
	// would report kCounting.
	if (fAsking == Asking::kMP)
		return CountdownState::kAsking;
	if (fMPWindowOpen)
		return CountdownState::kOnBreak;
	return fMPRunner ? CountdownState::kCounting : CountdownState::kIdle;
}

CountdownState BreakScheduler::RBState() const
{
	if (fAsking == Asking::kRB)
		return CountdownState::kAsking;
	if (fRBWindowOpen)
		return CountdownState::kOnBreak;
	return fRBRunner ? CountdownState::kCounting : CountdownState::kIdle;
}

CountdownState BreakScheduler::DLState() const
{
	if (fAsking == Asking::kDL)
		return CountdownState::kAsking;
	// Tested before the runner, which goes on ticking after the limit has been reached.
	if (fDLSpent)
		return CountdownState::kSpent;
	return fDLRunner ? CountdownState::kCounting : CountdownState::kIdle;
}

void BreakScheduler::_BreakTick(BreakKind kind)
{
	if (!fSettings)
		return;
	const AppSettings& settings = *fSettings;
	const bool mp = kind == BreakKind::kMicroPause;
	if (!Live(mp ? settings.mpEnabled : settings.rbEnabled))
		return;
	int32& remaining = mp ? fMPRemaining : fRBRemaining;
	bool& windowOpen = mp ? fMPWindowOpen : fRBWindowOpen;
	const int32 old = remaining;
	// One that started above zero falls due on its way from 1 to 0 and
	// then restarts or goes on break: it never counts on below zero.
	LW_ASSERT(windowOpen || old > 0 || (mp ? fMPStart : fRBStart) <= 0, "a countdown below zero");
	remaining = OneLess(old);
	// While its window is open the countdown only sinks. Otherwise it falls
	// due on the tick that takes it from 1 to 0, and never when it started
	// at zero or below.
	if (windowOpen || old != 1)
		return;

	if (Live(mp ? settings.mpShowAlert : settings.rbShowAlert)) {
		if (_Ask(mp ? AlertKind::kMicroPause : AlertKind::kRestBreak) == kAlertCancel) {
			_ResetBreakTimer(kind);
			return;
		}
	}
	const bool blockInput = Live(mp ? settings.mpBlockInput : settings.rbBlockInput);
	const int32 seconds = (mp ? fMPDuration : fRBDuration).TotalSeconds();
	windowOpen = true;
	fHost->OpenBreakWindow(kind, fBreakFrame, blockInput, seconds);
}

void BreakScheduler::_DLTick()
{
	if (!fSettings)
		return;
	const AppSettings& settings = *fSettings;
	if (!Live(settings.dlEnabled))
		return;
	const int32 old = fDLRemaining;
	// The limit falls due on its way from 1 to 0 and is then spent or
	// restarted: it never counts on below zero before that.
	LW_ASSERT(fDLSpent || old > 0 || fDLStart <= 0, "a countdown below zero");
	fDLRemaining = OneLess(old);
	if (old != 1)
		return;

	bool shutDown = false;
	if (Live(settings.dlShowAlert)) {
		if (_Ask(AlertKind::kDailyLimit) == kAlertCancel) {
			ResetDLTimer();
			return;
		}
		shutDown = true;
	} else {
		shutDown = Live(settings.dlAutoShutdown);
	}
	// Whether or not the machine goes down, the limit stays spent until the
	// next restart.
	fDLSpent = true;
	if (shutDown)
		fHost->RunCommand(kShutdownCommand);
}

void BreakScheduler::_WindowClosed(BreakKind kind)
{
	if (!fSettings)
		return;
	(kind == BreakKind::kMicroPause ? fMPWindowOpen : fRBWindowOpen) = false;
	// The interval runs from the closing of the window, not from the moment the break fell due.
	_ResetBreakTimer(kind);
}

void BreakScheduler::_SettingsChanged()
{
	if (!fSettings)
		return;
	// All three restart, whichever setting changed, and this also ends a spent daily limit. An
	// open break window stays marked as open.
	ResetMPTimer();
	ResetRBTimer();
	ResetDLTimer();
	fHost->SaveSettings();
}

void BreakScheduler::_ResetBreakTimer(BreakKind kind)
{
	if (kind == BreakKind::kMicroPause)
		ResetMPTimer();
	else
		ResetRBTimer();
}

int32 BreakScheduler::_Ask(AlertKind kind)
{
	switch (kind) {
		case AlertKind::kMicroPause:
			fAsking = Asking::kMP;
			break;
		case AlertKind::kRestBreak:
			fAsking = Asking::kRB;
			break;
		case AlertKind::kDailyLimit:
			fAsking = Asking::kDL;
			break;
	}
	// The host call returns only with the user's answer. fAsking is set around it so that the
	// state methods report kAsking meanwhile.
	const int32 answer = fHost->ShowAlert(SchedulerAlert::For(kind));
	fAsking = Asking::kNone;
	return answer;
}

void BreakScheduler::_Restart(std::unique_ptr<BMessageRunner>& runner, uint32 tickCode)
{
	BMessage tick(tickCode);
	// A count of -1 keeps the ticks coming until the runner is deleted.
	runner = std::make_unique<BMessageRunner>(BMessenger(fTickTarget), &tick, kTickInterval, -1);
}

void BreakScheduler::_ComputeBreakFrame()
{
	// Centred on the main screen by its right and bottom edges alone.
	const BRect screen = fHost->MainScreenFrame();
	// A screen with right 1919 and bottom 1079 gives left 834.5 and top 439.5. The result is kept
	// for later windows and computed anew only by Attached().
	const float left = (screen.right - kBreakWindowWidth) * 0.5f;
	const float top = (screen.bottom - kBreakWindowHeight) * 0.5f;
	fBreakFrame = BRect(left, top, left + kBreakWindowWidth, top + kBreakWindowHeight);
}
