#include "BreakWindow.h"

#include <AppDefs.h>
#include <Button.h>
#include <InterfaceDefs.h>
#include <Message.h>
#include <MessageRunner.h>
#include <StatusBar.h>
#include <TextView.h>
#include <View.h>

namespace {

// One field of the label: a single leading zero below ten.
void AppendField(BString& label, int value)
{
	if (value <= 9)
		label << "0";
	label << value;
}

} // namespace

BreakWindow::BreakWindow(
    const BreakWindowStyle& style, BRect frame, bool blockInput, int seconds, BMessenger replicant)
    : BWindow(frame, style.title, B_TITLED_WINDOW, kFlags, B_CURRENT_WORKSPACE), fStyle(style)
{
	// A blocking break is modal for the whole system; otherwise it only
	// floats above everything.
	SetFeel(blockInput ? B_MODAL_ALL_WINDOW_FEEL : B_FLOATING_ALL_WINDOW_FEEL);
	fReplicant = replicant;
	fSecondsLeft = seconds;

	_AddViews(blockInput);

	// The label and the bar: nothing elapsed yet, the length as the maximum.
	fLabel = GenerateLabel(fSecondsLeft);
	fProgressBar = new BStatusBar(kProgressFrame, "progress", nullptr, nullptr);
	fProgressBar->SetText(fLabel.String());
	fProgressBar->SetMaxValue(static_cast<float>(fSecondsLeft));
	fParentView->AddChild(fProgressBar);

	_StartRunner();
}

BreakWindow::~BreakWindow()
{
	// The tray view may be gone already; the message is then lost, which
	// is fine.
	BMessage closed(fStyle.closedCode);
	fReplicant.SendMessage(&closed);
	// Still here only when the break was cancelled.
	delete fRunner;
	fRunner = nullptr;
}

void BreakWindow::MessageReceived(BMessage* message)
{
	if (message->what == fStyle.countdownCode) {
		_CountdownTick();
		return;
	}
	BWindow::MessageReceived(message);
}

BString BreakWindow::GenerateLabel(int seconds)
{
	if (seconds < 0)
		seconds = 0;
	BString label(kLabelPrefix);
	AppendField(label, seconds / 3600);
	label << ":";
	AppendField(label, (seconds % 3600) / 60);
	label << ":";
	AppendField(label, seconds % 60);
	return label;
}

void BreakWindow::_AddViews(bool blockInput)
{
	const BRect bounds = Bounds();

	fParentView = new BView(bounds, "parent", B_FOLLOW_NONE, B_WILL_DRAW);
	fParentView->SetViewColor(ui_color(B_PANEL_BACKGROUND_COLOR));
	AddChild(fParentView);

	// The text rectangle carries the frame's own numbers, so the text sits
	// 20 pixels in from the view's left and 10 down from its top.
	fTextView =
	    new BTextView(fStyle.textFrame, "theText", fStyle.textFrame, B_FOLLOW_NONE, B_WILL_DRAW);
	fTextView->SetText(fStyle.text);
	fTextView->SetViewColor(fParentView->ViewColor());
	fTextView->MakeEditable(false);
	fTextView->MakeSelectable(false);
	fParentView->AddChild(fTextView);

	// 80 by 30, 10 pixels in from the right and bottom edges. Without a
	// target its quit request goes to this window.
	const BRect buttonFrame(
	    bounds.right - 90, bounds.bottom - 40, bounds.right - 10, bounds.bottom - 10);
	fCancelButton = new BButton(buttonFrame, "cancel", "Cancel", new BMessage(B_QUIT_REQUESTED),
	    B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW | B_NAVIGABLE);
	if (blockInput)
		fCancelButton->SetEnabled(false);
	fParentView->AddChild(fCancelButton);
}

void BreakWindow::_StartRunner()
{
	// Nothing to count: end as soon as the window runs.
	if (fSecondsLeft <= 0) {
		_EndCountdown();
		return;
	}
	BMessage tick(fStyle.countdownCode);
	fRunner = new BMessageRunner(BMessenger(this), &tick, kTickInterval, -1);
	// Without ticks the count would never end, and a blocking window would
	// never let the user go.
	if (fRunner->InitCheck() != B_OK)
		_EndCountdown();
}

void BreakWindow::_CountdownTick()
{
	fSecondsLeft--;
	fProgressBar->Update(1.0f);
	fLabel = GenerateLabel(fSecondsLeft);
	fProgressBar->SetText(fLabel.String());
	// Only the tick that brings the count to zero ends it; one that was
	// queued before the runner went leaves it below zero and ends nothing.
	if (fSecondsLeft == 0)
		_EndCountdown();
}

void BreakWindow::_EndCountdown()
{
	delete fRunner;
	fRunner = nullptr;
	BMessenger(this).SendMessage(B_QUIT_REQUESTED);
}
