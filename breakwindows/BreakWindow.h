// A break countdown window: a message to the user, a progress bar with a
// "Time Remaining: " label, and a Cancel button.
//
// MPWindow and RBWindow are this one design; they differ only in the row of
// BreakWindowStyle they pass in (title, message, text frame, tick code and
// closed code). A window is built hidden with its one-second runner armed;
// the creator calls Show() and has no further duty towards it. Each tick
// advances the bar and rewrites the label; when the count comes down to zero
// the window deletes its runner and asks itself to quit. Cancel (disabled
// when the break blocks input) asks the same. However it quits, the
// destructor sends the closed code to the tray view.
//
// A window that cannot count down (a length of zero or less, or a runner
// that the platform could not start) ends at once: its quit request is
// queued behind construction and handled as soon as Show() starts its
// thread, so that the scheduler, which waits for the closed message, is
// never left waiting and a blocking window never locks the user out.
#pragma once

#include <Messenger.h>
#include <Rect.h>
#include <String.h>
#include <Window.h>

class BButton;
class BMessageRunner;
class BStatusBar;
class BTextView;
class BView;

// The data in which the two kinds of break window differ.
struct BreakWindowStyle {
	const char* title;
	const char* text;
	// The text view's frame in the parent view, and with the same four
	// numbers its text rectangle in its own coordinates.
	BRect textFrame;
	// Posted once a second by the window's runner to the window.
	uint32 countdownCode;
	// Sent to the tray view when the window is destroyed.
	uint32 closedCode;
};

class BreakWindow : public BWindow {
public:
	static constexpr uint32 kFlags = B_NOT_RESIZABLE | B_NOT_CLOSABLE | B_NOT_ZOOMABLE |
	                                 B_NOT_MINIMIZABLE | B_ASYNCHRONOUS_CONTROLS;
	static constexpr bigtime_t kTickInterval = 1000000;
	static constexpr const char* kLabelPrefix = "Time Remaining: ";
	static inline const BRect kProgressFrame{20, 110, 200, 140};

	~BreakWindow() override;

	void MessageReceived(BMessage* message) override;

	// "Time Remaining: " and the count as hours:minutes:seconds, each at
	// least two digits, hours never cut. A negative count (a tick that was
	// already queued when the countdown ended) reads as zero.
	static BString GenerateLabel(int seconds);

protected:
	BreakWindow(const BreakWindowStyle& style, BRect frame, bool blockInput, int seconds,
	    BMessenger replicant);

private:
	void _AddViews(bool blockInput);
	void _StartRunner();
	void _CountdownTick();
	void _EndCountdown();

	BStatusBar* fProgressBar = nullptr;
	BView* fParentView = nullptr;
	BTextView* fTextView = nullptr;
	BButton* fCancelButton = nullptr;
	BMessenger fReplicant;
	int fSecondsLeft = 0;
	BMessageRunner* fRunner = nullptr;
	BString fLabel;
	const BreakWindowStyle& fStyle;
};
