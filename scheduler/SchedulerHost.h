// What the break scheduler asks of the world outside it. The tray view
// implements this with a real BAlert, real break windows, the shell and the
// main screen; tests put substitutes in its place. Every call is made on the
// thread that handles the scheduler's messages.
#pragma once

#include <Rect.h>
#include <SupportDefs.h>

enum class BreakKind : uint8 {
	kMicroPause,
	kRestBreak,
};

enum class AlertKind : uint8 {
	kMicroPause,
	kRestBreak,
	kDailyLimit,
};

// Button indices of the scheduler's alerts, as Go() returns them.
enum : int32 {
	kAlertCancel = 0,
	kAlertOk = 1,
};

// One of the scheduler's three alerts. Each is an information alert
// (B_INFO_ALERT) with buttons of the usual width (B_WIDTH_AS_USUAL) and the
// feel B_MODAL_ALL_WINDOW_FEEL, shown and waited for with Go().
struct SchedulerAlert {
	AlertKind kind;
	const char* title;
	const char* text;
	// "Cancel" at index 0, "Ok" at index 1.
	const char* buttons[2];
	bool modalToAllWindows;

	static const SchedulerAlert& For(AlertKind kind);
};

class SchedulerHost {
public:
	virtual ~SchedulerHost() = default;

	// Shows the alert and blocks until it is answered; returns the index of
	// the button pressed. Meanwhile no message of the scheduler is handled.
	virtual int32 ShowAlert(const SchedulerAlert& alert) = 0;

	// Makes and shows a break window of the kind (MPWindow or RBWindow) with
	// the frame, the input blocking and the length in seconds (passed on as
	// it is, zero and negative included), aimed back at the scheduler's
	// handler. The window later reports its end with MSG_MP_WINDOW_CLOSED or
	// MSG_RB_WINDOW_CLOSED, and disposes of itself.
	virtual void OpenBreakWindow(BreakKind kind, BRect frame, bool blockInput, int32 seconds) = 0;

	// Runs a shell command line (run_shell_command()); the result is ignored.
	virtual void RunCommand(const char* commandLine) = 0;

	// Writes the settings record to the settings file.
	virtual void SaveSettings() = 0;

	// The main screen's frame (BScreen(B_MAIN_SCREEN_ID).Frame()).
	virtual BRect MainScreenFrame() = 0;
};
