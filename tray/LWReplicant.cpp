/*
 * Puts the break timer into the Deskbar tray as a small view with an icon and a menu. A view built
 * from an archive loads the settings and owns a BreakScheduler, while the default constructor
 * makes an inert one that serves only to be archived. Incoming messages go to the scheduler first,
 * and the view handles just the ones it leaves. The scheduler also gets the view as its host, and
 * it shares the settings pointer with the settings window.
 */
#include "LWReplicant.h"

#include <Alert.h>
#include <AppDefs.h>
#include <Bitmap.h>
#include <Deskbar.h>
#include <InterfaceDefs.h>
#include <MenuItem.h>
#include <PopUpMenu.h>
#include <Screen.h>
#include <ShellCommand.h>
#include <Window.h>

#include "BreakWindows.h"
#include "LWSettings.h"
#include "SettingsFile.h"
#include "TrayMessages.h"
#include "TwirlyIcon.h"

namespace {

// A BRect includes both its edges, so 0 to 15 is 16 pixels.
const BRect kViewFrame(0, 0, 15, 15);
const BRect kSettingsFrame(50, 50, 450, 350);

const char* const kAboutText = "Lullaway 1.0\n\n"
                               "Rest your eyes, your hands and your back:\n"
                               "a micro pause, a rest break and a daily limit.\n\n"
                               "Made by the Lullaway team.";

} // namespace

// Leaves out the settings, scheduler, menu and icon; the null checks in the methods below are
// there for this view.
LWReplicant::LWReplicant() : BView(kViewFrame, nullptr, B_FOLLOW_NONE, 0) {}

// Nothing is read from the archive: frame, name and flags are set afresh and the settings come
// from their file.
LWReplicant::LWReplicant(BMessage* archive)
    : BView(kViewFrame, kItemName, B_FOLLOW_NONE, B_WILL_DRAW), fSettings(SettingsFile::Load())
{
	SchedulerHost* host = this;
	fScheduler = std::make_unique<BreakScheduler>(this, fSettings, host);
	CreatePopUp();
	SetViewColor(tint_color(ui_color(B_MENU_BACKGROUND_COLOR), B_DARKEN_1_TINT));
	_PrepareIcon();
}

LWReplicant::~LWReplicant()
{
	// The runners go first, so that no tick is posted to a view that is gone.
	fScheduler.reset();
	// The menu owns its items, so they are not deleted one by one.
	delete fPopUp;
	delete fIcon;
}

BArchivable* LWReplicant::Instantiate(BMessage* archive)
{
	// Turns down an archive of some other class, so that the caller gets null instead of a wrong
	// view.
	if (!validate_instantiation(archive, kItemName))
		return nullptr;
	return new LWReplicant(archive);
}

status_t LWReplicant::Archive(BMessage* archive, bool deep) const
{
	BView::Archive(archive, deep);
	// Names the add-on that holds this class, so that the Deskbar, a different program, can find
	// and load the code when it rebuilds the view.
	if (archive != nullptr)
		archive->AddString("add_on", kSignature);
	return B_OK;
}

void LWReplicant::MessageReceived(BMessage* message)
{
	// What the scheduler takes as its own stops here; the menu's messages are reached only when it
	// returns false.
	if (fScheduler != nullptr && fScheduler->HandleMessage(message))
		return;
	switch (message->what) {
		case MSG_ABOUT:
			_ShowAbout();
			break;
		case MSG_OPEN_SETTINGS:
			_OpenSettings();
			break;
		// The view lives inside the Deskbar's process, so quitting means taking the item out of
		// the tray, not ending the application.
		case B_QUIT_REQUESTED:
			_LeaveTray();
			break;
		default:
			BView::MessageReceived(message);
	}
}

void LWReplicant::AttachedToWindow()
{
	// A view made only to be archived has no record and starts nothing.
	if (fScheduler != nullptr)
		fScheduler->Attached();
}

void LWReplicant::Draw(BRect)
{
	if (fIcon == nullptr)
		return;
	// Lets the transparency set in _PrepareIcon take effect; a plain copy would paint over the
	// background.
	SetDrawingMode(B_OP_ALPHA);
	DrawBitmap(fIcon);
}

void LWReplicant::MouseDown(BPoint where)
{
	if (fSettings == nullptr)
		return;
	BPoint ignored;
	uint32 buttons = 0;
	GetMouse(&ignored, &buttons, true);
	// An exact comparison, so the primary button must be the only one down: together with the
	// secondary one the value is 3, and the menu opens.
	if (buttons == B_PRIMARY_MOUSE_BUTTON) {
		AppSettings::Set(fSettings->clickToggle, !AppSettings::Get(fSettings->clickToggle));
		Invalidate();
		return;
	}
	ConvertToScreen(&where);
	// The constructor built the menu before the view belonged to a window, and a handler without a
	// looper cannot be a target, so it is set again here.
	fPopUp->SetTargetForItems(this);
	// The last argument makes Go() return at once, so the window's thread keeps handling messages
	// while the menu is open.
	fPopUp->Go(where, true, false, true);
}

void LWReplicant::CreatePopUp()
{
	fPopUp = new BPopUpMenu("Pop", false, false, B_ITEMS_IN_COLUMN);
	fSettingsItem = new BMenuItem("Settings...", new BMessage(MSG_OPEN_SETTINGS));
	fAboutItem = new BMenuItem("About", new BMessage(MSG_ABOUT));
	fQuitItem = new BMenuItem("Quit...", new BMessage(B_QUIT_REQUESTED));
	fPopUp->AddItem(fSettingsItem);
	fPopUp->AddSeparatorItem();
	fPopUp->AddItem(fAboutItem);
	fPopUp->AddItem(fQuitItem);
	fPopUp->SetTargetForItems(this);
}

void LWReplicant::UpdateTimeStructs()
{
	if (fScheduler != nullptr)
		fScheduler->UpdateTimeStructs();
}

void LWReplicant::SaveSettings()
{
	if (fSettings != nullptr)
		SettingsFile::Save(*fSettings);
}

void LWReplicant::ResetMPTimer()
{
	if (fScheduler != nullptr)
		fScheduler->ResetMPTimer();
}

void LWReplicant::ResetRBTimer()
{
	if (fScheduler != nullptr)
		fScheduler->ResetRBTimer();
}

void LWReplicant::ResetDLTimer()
{
	if (fScheduler != nullptr)
		fScheduler->ResetDLTimer();
}

void LWReplicant::ResetTimers()
{
	if (fScheduler != nullptr)
		fScheduler->ResetTimers();
}

int32 LWReplicant::ShowAlert(const SchedulerAlert& request)
{
	BAlert* alert = new BAlert(request.title, request.text, request.buttons[0], request.buttons[1],
	    nullptr, B_WIDTH_AS_USUAL, B_INFO_ALERT);
	alert->SetFeel(B_MODAL_ALL_WINDOW_FEEL);
	// Without an invoker, Go() blocks the caller until a button is pressed and returns its index,
	// 0 for the first. The alert then deletes itself.
	return alert->Go();
}

void LWReplicant::OpenBreakWindow(BreakKind kind, BRect frame, bool blockInput, int32 seconds)
{
	BWindow* window = CreateBreakWindow(kind, frame, blockInput, seconds, BMessenger(this));
	// Each kind other than the micro pause is kept in fRBWindow. The pointer is stored before
	// Show() starts the window's own thread.
	if (kind == BreakKind::kMicroPause)
		fMPWindow = window;
	else
		fRBWindow = window;
	window->Show();
}

void LWReplicant::RunCommand(const char* commandLine)
{
	run_shell_command(commandLine);
}

BRect LWReplicant::MainScreenFrame()
{
	// Asks anew on each call, so a change of resolution is picked up.
	return BScreen(B_MAIN_SCREEN_ID).Frame();
}

void LWReplicant::_ShowAbout()
{
	BAlert* about = new BAlert(
	    "about", kAboutText, "I Love BeOS!", nullptr, nullptr, B_WIDTH_AS_USUAL, B_INFO_ALERT);
	// With an invoker argument, even a null one, Go() returns at once, so the view keeps working
	// while the text is up.
	about->Go(nullptr);
}

void LWReplicant::_OpenSettings()
{
	BMessenger replicant(this);
	fSettingsWindow = new LWSettings(replicant, kSettingsFrame, fSettings);
	fSettingsWindow->Show();
}

void LWReplicant::_LeaveTray()
{
	// Must come first, since removing the item takes this view away with it.
	SaveSettings();
	BDeskbar deskbar;
	deskbar.RemoveItem(kItemName);
}

void LWReplicant::_PrepareIcon()
{
	fIcon = new BBitmap(BRect(0, 0, kTwirlyWidth - 1, kTwirlyHeight - 1), B_RGB32);
	// Without memory for the pixels there is nothing to copy into.
	if (fIcon->Bits() == nullptr)
		return;
	fIcon->SetBits(twirly_normal.data(), kTwirlyBytes, 0, B_RGB32);
	// Works on the pixels just copied, so it has to follow SetBits().
	MakeWhiteTransparent(fIcon);
}
