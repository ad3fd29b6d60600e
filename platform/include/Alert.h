// A small modal window with a text and up to three buttons.
//
// The alert is a real window with its own thread; its buttons answer a
// click or a key. Go() shows it, blocks the calling thread until a button
// is pressed and returns that button's index (0 for the first); the alert
// then quits and deletes itself before Go() returns. Go(invoker) returns at
// once; when a button is pressed the invoker's message, with the index in
// "which", is sent, and the alert deletes itself and the invoker. While a
// looper's thread waits in Go() it counts as idle for the virtual clock. A
// window that calls Go() on its own thread stays up to date meanwhile: it is
// redrawn and goes on with the platform's own work for it, while the
// program's messages to it wait for the answer and input to it is refused.
//
// The last button is the default one (Enter); Escape presses button 0 (the
// "Cancel" of a question, the only button of a notice), and so does the
// window manager's close control. An alert guards against answers that
// were not meant for it: for its first 750 ms on screen it takes no key and
// no click, and it never takes a key that was already held down (see
// AlertGuard.h), so that typing in another window never answers it.
#pragma once

#include <memory>
#include <vector>

#include <InterfaceDefs.h>
#include <Window.h>

class BButton;
class BInvoker;
class BTextView;

namespace platform {
class AlertGuard;
class IdleWait;
} // namespace platform

enum alert_type {
	B_EMPTY_ALERT = 0,
	B_INFO_ALERT,
	B_IDEA_ALERT,
	B_WARNING_ALERT,
	B_STOP_ALERT,
};

class BAlert : public BWindow {
public:
	BAlert(const char* title, const char* text, const char* button0, const char* button1 = nullptr,
	    const char* button2 = nullptr, button_width width = B_WIDTH_AS_USUAL,
	    alert_type type = B_INFO_ALERT);
	~BAlert() override;

	void MessageReceived(BMessage* message) override;
	void DispatchMessage(BMessage* message, BHandler* handler) override;
	void Show() override;

	// The index of the pressed button; -1 if the alert closed otherwise.
	int32 Go();
	status_t Go(BInvoker* invoker);

	// A key (B_ESCAPE, 'c', ...) that presses button `index`.
	void SetShortcut(int32 index, char key);
	char Shortcut(int32 index) const;
	BButton* ButtonAt(int32 index) const;
	int32 CountButtons() const { return static_cast<int32>(fButtons.size()); }
	BTextView* TextView() const { return fTextView; }
	alert_type Type() const { return fAlertType; }

	// Where the alert shows, for a given screen.
	static constexpr float kWidth = 310.0f;

private:
	void _Layout(const char* text, button_width width);
	void _Pressed(int32 index);
	void _ClickButton(int32 index);
	bool _KeyDown(BMessage* message);
	void _PressButton(int32 index);
	void _TakeScriptedAnswer();

	std::vector<BButton*> fButtons;
	std::vector<char> fShortcuts;
	BTextView* fTextView = nullptr;
	alert_type fAlertType;
	BInvoker* fInvoker = nullptr;
	std::unique_ptr<platform::AlertGuard> fGuard;
	std::shared_ptr<platform::IdleWait> fWait;
	int32 fResult = -1;
	bool fPressed = false;
};
