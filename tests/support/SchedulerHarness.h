// A stand-in for the tray view around a BreakScheduler, on the virtual clock.
//
// TestHost is the substitute for everything the scheduler asks of the world:
// it writes each request down as an event stamped with the virtual second
// ("600 alert MP", "600 window MP 386.5,283.5,636.5,483.5 block=0 120s",
// "630 save", "5 command shutdown"), answers alerts at once or holds them in
// a platform::IdleWait until the test answers, and its break windows either
// stay open until the test closes them or close themselves at the end of
// their length (a one-shot runner posts the closed message).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <Handler.h>
#include <Looper.h>
#include <Message.h>
#include <MessageRunner.h>
#include <Messenger.h>
#include <OS.h>
#include <ShellCommand.h>
#include <platform/Command.h>
#include <platform/VirtualClock.h>

#include <AppSettings.h>
#include <BreakScheduler.h>
#include <SettingsFile.h>

#include "SettingsTestSupport.h"
#include "SchedulerTray.h"

namespace testsupport {

inline const char* Name(AlertKind kind)
{
	switch (kind) {
		case AlertKind::kMicroPause:
			return "MP";
		case AlertKind::kRestBreak:
			return "RB";
		case AlertKind::kDailyLimit:
			return "DL";
	}
	return "?";
}

struct AlertSeen {
	AlertKind kind;
	std::string title;
	std::string text;
	std::string buttons[2];
	bool modalToAllWindows;
	// The countdown's state and remaining seconds while its alert was shown.
	CountdownState state;
	int32 remaining;
};

class TestHost : public SchedulerHost {
public:
	static constexpr int32 kHold = -1;

	void SetTarget(BMessenger target) { fTarget = target; }
	void SetSettings(std::shared_ptr<AppSettings> settings) { fSettings = std::move(settings); }
	void SetScheduler(const BreakScheduler* scheduler) { fScheduler = scheduler; }
	void SetScreen(BRect screen)
	{
		std::lock_guard<std::mutex> lock(fLock);
		fScreen = screen;
	}
	// The answer to alerts of a kind: a button index, or kHold to wait
	// until Answer(). Alerts are answered "Ok" unless told otherwise.
	void SetAnswer(AlertKind kind, int32 answer)
	{
		std::lock_guard<std::mutex> lock(fLock);
		fAnswers[kind] = answer;
	}
	void SetAllAnswers(int32 answer)
	{
		for (AlertKind kind :
		    {AlertKind::kMicroPause, AlertKind::kRestBreak, AlertKind::kDailyLimit})
			SetAnswer(kind, answer);
	}
	void SetWindowsCloseThemselves(bool close)
	{
		std::lock_guard<std::mutex> lock(fLock);
		fWindowsClose = close;
	}
	// A save then also notes the three countdowns as they stand at that
	// moment ("140 save MP 60 RB 1800 DL 7200"), which shows whether the
	// restarts came first.
	void SetSavesNoteCountdowns(bool note)
	{
		std::lock_guard<std::mutex> lock(fLock);
		fSavesNoteCountdowns = note;
	}

	// The alert that waits for its answer right now.
	std::optional<AlertKind> Waiting() const
	{
		std::lock_guard<std::mutex> lock(fLock);
		if (!fWaiting)
			return std::nullopt;
		return fWaitingKind;
	}
	// Answers the waiting alert and waits until its consequences are over.
	void Answer(int32 index)
	{
		std::shared_ptr<platform::IdleWait> wait;
		{
			std::lock_guard<std::mutex> lock(fLock);
			wait = std::move(fWaiting);
		}
		ASSERT_NE(wait, nullptr) << "no alert is waiting";
		wait->Release(index);
		ASSERT_TRUE(platform::WaitForIdle());
	}

	std::vector<std::string> Events() const
	{
		std::lock_guard<std::mutex> lock(fLock);
		return fEvents;
	}
	std::vector<AlertSeen> Alerts() const
	{
		std::lock_guard<std::mutex> lock(fLock);
		return fAlerts;
	}

	int32 ShowAlert(const SchedulerAlert& alert) override
	{
		std::shared_ptr<platform::IdleWait> wait;
		int32 answer;
		{
			std::lock_guard<std::mutex> lock(fLock);
			fAlerts.push_back(
			    {alert.kind, alert.title, alert.text, {alert.buttons[0], alert.buttons[1]},
			        alert.modalToAllWindows, _State(alert.kind), _Remaining(alert.kind)});
			_Add(std::string("alert ") + Name(alert.kind));
			auto found = fAnswers.find(alert.kind);
			answer = found != fAnswers.end() ? found->second : kAlertOk;
			if (answer == kHold) {
				wait = std::make_shared<platform::IdleWait>();
				fWaiting = wait;
				fWaitingKind = alert.kind;
			}
		}
		return wait ? wait->Wait() : answer;
	}

	void OpenBreakWindow(BreakKind kind, BRect frame, bool blockInput, int32 seconds) override
	{
		bool closeThemselves;
		{
			std::lock_guard<std::mutex> lock(fLock);
			char line[160];
			snprintf(line, sizeof(line), "window %s %g,%g,%g,%g block=%d %ds",
			    kind == BreakKind::kMicroPause ? "MP" : "RB", frame.left, frame.top, frame.right,
			    frame.bottom, blockInput ? 1 : 0, seconds);
			_Add(line);
			closeThemselves = fWindowsClose;
		}
		if (!closeThemselves)
			return;
		BMessage closed(
		    kind == BreakKind::kMicroPause ? MSG_MP_WINDOW_CLOSED : MSG_RB_WINDOW_CLOSED);
		if (seconds > 0)
			BMessageRunner::StartSending(
			    fTarget, &closed, static_cast<bigtime_t>(seconds) * 1000000, 1);
		else
			fTarget.SendMessage(&closed);
	}

	void RunCommand(const char* commandLine) override
	{
		{
			std::lock_guard<std::mutex> lock(fLock);
			_Add(std::string("command ") + commandLine);
		}
		run_shell_command(commandLine);
	}

	void SaveSettings() override
	{
		{
			std::lock_guard<std::mutex> lock(fLock);
			if (fSavesNoteCountdowns)
				_Add("save MP " + std::to_string(fScheduler->MPRemaining()) + " RB " +
				     std::to_string(fScheduler->RBRemaining()) + " DL " +
				     std::to_string(fScheduler->DLRemaining()));
			else
				_Add("save");
		}
		if (fSettings)
			SettingsFile::Save(*fSettings);
	}

	BRect MainScreenFrame() override
	{
		std::lock_guard<std::mutex> lock(fLock);
		return fScreen;
	}

private:
	// Read on the scheduler's own thread, from inside its call.
	CountdownState _State(AlertKind kind) const
	{
		switch (kind) {
			case AlertKind::kMicroPause:
				return fScheduler->MPState();
			case AlertKind::kRestBreak:
				return fScheduler->RBState();
			default:
				return fScheduler->DLState();
		}
	}
	int32 _Remaining(AlertKind kind) const
	{
		switch (kind) {
			case AlertKind::kMicroPause:
				return fScheduler->MPRemaining();
			case AlertKind::kRestBreak:
				return fScheduler->RBRemaining();
			default:
				return fScheduler->DLRemaining();
		}
	}

	void _Add(const std::string& what)
	{
		fEvents.push_back(std::to_string(NowSeconds()) + " " + what);
	}

	mutable std::mutex fLock;
	std::vector<std::string> fEvents;
	std::vector<AlertSeen> fAlerts;
	std::map<AlertKind, int32> fAnswers;
	std::shared_ptr<platform::IdleWait> fWaiting;
	AlertKind fWaitingKind = AlertKind::kMicroPause;
	BRect fScreen{0, 0, 1023, 767};
	bool fWindowsClose = false;
	bool fSavesNoteCountdowns = false;
	BMessenger fTarget;
	std::shared_ptr<AppSettings> fSettings;
	const BreakScheduler* fScheduler = nullptr;
};

// One tray stand-in in its own looper, with the virtual clock, a settings
// folder of its own and a command recorder.
class SchedulerHarness {
public:
	explicit SchedulerHarness(bool withRecord = true)
	    : fSettings(withRecord ? std::make_shared<AppSettings>() : nullptr),
	      fLoop(fSettings, &fHost)
	{
		fHost.SetSettings(fSettings);
		fHost.SetTarget(fLoop.Target());
		fHost.SetScheduler(fLoop.Scheduler());
	}
	~SchedulerHarness()
	{
		// Nothing may wait any more, or the looper could not be locked.
		fHost.SetAllAnswers(kAlertCancel);
		if (fHost.Waiting())
			fHost.Answer(kAlertCancel);
		EXPECT_TRUE(platform::WaitForIdle());
	}
	SchedulerHarness(const SchedulerHarness&) = delete;
	SchedulerHarness& operator=(const SchedulerHarness&) = delete;

	AppSettings& Settings() { return *fSettings; }
	const std::shared_ptr<AppSettings>& SharedSettings() const { return fSettings; }
	TestHost& Host() { return fHost; }
	BMessenger Target() const { return fLoop.Target(); }
	testsupport::SchedulerTray& Tray() { return fLoop.Tray(); }
	const testsupport::SettingsFolder& Folder() const { return fFolder; }
	std::vector<std::string> Commands() const { return fCommands.Commands(); }

	void Attach() { fLoop.Attach(); }
	void Post(uint32 what) { fLoop.Post(what); }
	void PostNoWait(uint32 what) { ASSERT_EQ(fLoop.Target().SendMessage(what), B_OK); }
	void AdvanceTo(int64 second) { testsupport::AdvanceTo(second); }

	template <typename F> auto Read(F read) { return fLoop.Read(read); }
	int32 MPRemaining() { return fLoop.MPRemaining(); }
	int32 RBRemaining() { return fLoop.RBRemaining(); }
	int32 DLRemaining() { return fLoop.DLRemaining(); }

private:
	platform::ScopedVirtualClock fClock;
	testsupport::SettingsFolder fFolder;
	platform::CommandRecorder fCommands;
	std::shared_ptr<AppSettings> fSettings;
	TestHost fHost;
	// Last: the looper quits before the host and the clock go.
	testsupport::SchedulerLoop fLoop;
};

} // namespace testsupport
