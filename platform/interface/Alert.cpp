#include <Alert.h>

#include <algorithm>
#include <cmath>

#include <Button.h>
#include <Invoker.h>
#include <Message.h>
#include <TextView.h>
#include <platform/VirtualClock.h>

#include <interface/Backend.h>
#include <interface/WindowPrivate.h>

#include "AlertGuard.h"
#include "ControlLook.h"

namespace {

// A button press reports here, with the button's index in "which".
constexpr uint32 kAlertButton = '_ALB';

constexpr float kMargin = 10.0f;
constexpr float kIconSize = 32.0f;
constexpr float kIconLeft = 18.0f;
constexpr float kTextLeftWithIcon = 64.0f;
constexpr float kButtonSpacing = 9.0f;
constexpr float kUsualButtonWidth = 75.0f;
constexpr float kButtonPadding = 20.0f;
constexpr int32 kMaxButtons = 3;
// Escape and the close control press this one: "Cancel" of a question,
// the only button of a notice.
constexpr int32 kEscapeButton = 0;

// The alert's background, which shows the icon of its kind.
class AlertView : public BView {
public:
	AlertView(BRect frame, int32 type)
	    : BView(frame, "alert", B_FOLLOW_ALL, B_WILL_DRAW), fType(type)
	{
		SetViewColor(ui_color(B_PANEL_BACKGROUND_COLOR));
	}

	void Draw(BRect) override
	{
		BRect icon(kIconLeft, kMargin, kIconLeft + kIconSize - 1, kMargin + kIconSize - 1);
		platform::ControlLook::Current().DrawAlertIcon(this, icon, fType);
	}

private:
	int32 fType;
};

float ButtonHeight()
{
	font_height height;
	be_plain_font->GetHeight(&height);
	return std::ceil(height.ascent + height.descent) + 10;
}

} // namespace

BAlert::BAlert(const char* title, const char* text, const char* button0, const char* button1,
    const char* button2, button_width width, alert_type type)
    : BWindow(BRect(0, 0, kWidth - 1, 99), title, B_MODAL_WINDOW,
          B_NOT_RESIZABLE | B_NOT_CLOSABLE | B_NOT_ZOOMABLE | B_NOT_MINIMIZABLE |
              B_ASYNCHRONOUS_CONTROLS),
      fAlertType(type), fGuard(std::make_unique<platform::AlertGuard>())
{
	std::vector<BString> labels;
	for (const char* label : {button0, button1, button2}) {
		if (label == nullptr || static_cast<int32>(labels.size()) == kMaxButtons)
			break;
		labels.emplace_back(label);
	}
	AlertView* background = new AlertView(Bounds(), type);
	AddChild(background);
	for (size_t i = 0; i < labels.size(); i++) {
		BMessage* message = new BMessage(kAlertButton);
		message->AddInt32("which", static_cast<int32>(i));
		BButton* button = new BButton(BRect(0, 0, 10, 10), labels[i].String(), labels[i].String(),
		    message, B_FOLLOW_LEFT | B_FOLLOW_TOP);
		fButtons.push_back(button);
		fShortcuts.push_back(0);
		background->AddChild(button);
	}
	if (!fButtons.empty())
		fButtons.back()->MakeDefault(true);
	_Layout(text, width);
	platform::WindowPrivate::SetRole(this, platform::WindowRole::kAlert, labels);
}

BAlert::~BAlert()
{
	delete fInvoker;
	if (fWait) {
		std::shared_ptr<platform::IdleWait> wait = fWait;
		int32 result = fResult;
		platform::WindowPrivate::WhenDestroyed(this, [wait, result] { wait->Release(result); });
	}
}

void BAlert::_Layout(const char* text, button_width width)
{
	BView* background = ChildAt(0);
	bool hasIcon = fAlertType != B_EMPTY_ALERT;
	float textLeft = hasIcon ? kTextLeftWithIcon : kMargin;
	float textWidth = kWidth - 1 - kMargin - textLeft;
	fTextView = new BTextView(BRect(textLeft, kMargin, textLeft + textWidth, kMargin + 10), "_tv_",
	    BRect(0, 0, textWidth, 10), B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW);
	fTextView->SetViewColor(ui_color(B_PANEL_BACKGROUND_COLOR));
	fTextView->SetText(text);
	fTextView->MakeEditable(false);
	fTextView->MakeSelectable(false);
	float textHeight = std::max(fTextView->TextHeight(), fTextView->LineHeight());
	fTextView->ResizeTo(textWidth, textHeight);
	fTextView->SetTextRect(BRect(0, 0, textWidth, textHeight));
	background->AddChild(fTextView);

	// Buttons: the last at the right edge, the others to its left.
	float buttonHeight = ButtonHeight();
	float widest = 0;
	for (BButton* button : fButtons)
		widest = std::max(widest, button->StringWidth(button->Label()) + kButtonPadding);
	float top = std::max(kMargin + textHeight, hasIcon ? kMargin + kIconSize : 0.0f) + 12;
	float right = kWidth - 1 - kMargin;
	for (auto it = fButtons.rbegin(); it != fButtons.rend(); ++it) {
		BButton* button = *it;
		float labelWidth = button->StringWidth(button->Label()) + kButtonPadding;
		float buttonWidth = labelWidth;
		if (width == B_WIDTH_AS_USUAL)
			buttonWidth = std::max(kUsualButtonWidth, labelWidth);
		else if (width == B_WIDTH_FROM_WIDEST)
			buttonWidth = widest;
		buttonWidth = std::ceil(buttonWidth);
		button->MoveTo(right - buttonWidth + 1, top);
		button->ResizeTo(buttonWidth - 1, buttonHeight - 1);
		right -= buttonWidth + kButtonSpacing;
	}
	float height = top + buttonHeight + kMargin;
	ResizeTo(kWidth - 1, height - 1);
	// The alert opens in the middle of the screen.
	CenterOnScreen();
}

void BAlert::Show()
{
	// The quiet time runs from here; the display may start it again later,
	// once it maps the alert and once it shows the alert's first frame.
	if (!fGuard->IsShown())
		fGuard->Shown(system_time());
	BWindow::Show();
}

void BAlert::DispatchMessage(BMessage* message, BHandler* handler)
{
	if (handler != this) {
		BWindow::DispatchMessage(message, handler);
		return;
	}
	// Every key, click and close reaches the alert through the guard, which
	// drops what came too soon or from a key held down since before: see
	// AlertGuard.h. A choice made by name (kClickChoice: a test's scripted
	// answer, or a screen reader's or voice control's action on a button,
	// which names the button after reading the alert) is meant and goes
	// straight to its button, in the quiet time too.
	switch (message->what) {
		case platform::kClickChoice: {
			int32 index;
			if (message->FindInt32("index", &index) == B_OK)
				_ClickButton(index);
			return;
		}
		case platform::kWindowShown: {
			int64 when;
			bool frameFollows = false;
			message->FindBool("frame", &frameFollows);
			if (message->FindInt64("when", &when) == B_OK)
				fGuard->Mapped(when, frameFollows);
			return;
		}
		case platform::kFirstFrameShown: {
			int64 when;
			if (message->FindInt64("when", &when) == B_OK)
				fGuard->FirstFrame(when);
			return;
		}
		case B_KEY_DOWN:
			if (!fGuard->TakeKeyDown(*message) || _KeyDown(message))
				return;
			break;
		case B_KEY_UP:
			fGuard->KeyUp(*message);
			break;
		case B_MOUSE_DOWN:
			if (!fGuard->TakeMouseDown(*message))
				return;
			break;
		case B_QUIT_REQUESTED:
			// The window manager's close control: Escape.
			if (fGuard->TakeClose(system_time()))
				_PressButton(kEscapeButton);
			return;
	}
	BWindow::DispatchMessage(message, handler);
}

bool BAlert::_KeyDown(BMessage* message)
{
	const char* bytes = nullptr;
	if (message->FindString("bytes", &bytes) != B_OK || bytes[0] == '\0' || bytes[1] != '\0')
		return false;
	for (size_t i = 0; i < fShortcuts.size(); i++) {
		if (fShortcuts[i] != 0 && fShortcuts[i] == bytes[0]) {
			_PressButton(static_cast<int32>(i));
			return true;
		}
	}
	if (bytes[0] == B_ESCAPE) {
		_PressButton(kEscapeButton);
		return true;
	}
	// Return presses the default button (or the one the user moved the
	// focus to), as in any window.
	return false;
}

void BAlert::_PressButton(int32 index)
{
	if (BButton* button = ButtonAt(index))
		button->_Press();
}

void BAlert::MessageReceived(BMessage* message)
{
	if (message->what == kAlertButton) {
		int32 which;
		if (message->FindInt32("which", &which) == B_OK)
			_Pressed(which);
		return;
	}
	BWindow::MessageReceived(message);
}

void BAlert::_ClickButton(int32 index)
{
	BButton* button = ButtonAt(index);
	if (button == nullptr) {
		// An answer no button gives closes the alert as unanswered.
		if (!fPressed) {
			fPressed = true;
			Quit();
		}
		return;
	}
	button->_Press();
}

void BAlert::_Pressed(int32 index)
{
	if (fPressed)
		return;
	fPressed = true;
	fResult = index;
	if (fInvoker != nullptr) {
		BMessage sent(fInvoker->Message() != nullptr ? *fInvoker->Message() : BMessage());
		sent.AddInt32("which", index);
		if (fInvoker->Message() != nullptr)
			fInvoker->Invoke(&sent);
	}
	Quit();
}

void BAlert::_TakeScriptedAnswer()
{
	int32 answer;
	if (!platform::CurrentBackend().TakeAlertAnswer(&answer))
		return;
	BMessage click(platform::kClickChoice);
	click.AddInt32("index", answer);
	PostMessage(&click);
}

int32 BAlert::Go()
{
	if (fButtons.empty()) {
		// Nothing could ever answer it.
		Quit();
		return -1;
	}
	std::shared_ptr<platform::IdleWait> wait = std::make_shared<platform::IdleWait>();
	fWait = wait;
	_TakeScriptedAnswer();
	Show();
	// From here the alert may be gone at any moment.
	return wait->Wait();
}

status_t BAlert::Go(BInvoker* invoker)
{
	fInvoker = invoker;
	if (fButtons.empty()) {
		Quit();
		return B_BAD_VALUE;
	}
	_TakeScriptedAnswer();
	Show();
	return B_OK;
}

void BAlert::SetShortcut(int32 index, char key)
{
	if (index >= 0 && index < CountButtons())
		fShortcuts[static_cast<size_t>(index)] = key;
}

char BAlert::Shortcut(int32 index) const
{
	if (index < 0 || index >= CountButtons())
		return 0;
	return fShortcuts[static_cast<size_t>(index)];
}

BButton* BAlert::ButtonAt(int32 index) const
{
	if (index < 0 || index >= CountButtons())
		return nullptr;
	return fButtons[static_cast<size_t>(index)];
}
