// The tray view: the program's permanent presence, a 16x16 icon in the tray.
//
// Made twice: inert by the add-on entry, only to be archived; then live from
// that archive inside the tray host, where it loads the settings, runs the
// break scheduler, shows the menu and the About box, and opens settings
// windows. It implements what the scheduler asks of the outside world with
// real alerts, real break windows and the shell.
#pragma once

#include <memory>

#include <View.h>

#include "AppSettings.h"
#include "BreakScheduler.h"
#include "SchedulerHost.h"

class BBitmap;
class BMenuItem;
class BPopUpMenu;
class BWindow;
class LWSettings;

class LWReplicant : public BView, private SchedulerHost {
public:
	static constexpr const char* kSignature = "application/x-vnd.korva-Lullaway";
	static constexpr const char* kItemName = "LWReplicant";

	// Inert: owns nothing; serves only to be archived.
	LWReplicant();
	// Live: rebuilt from constants and the settings file; the archive's
	// content is not read.
	explicit LWReplicant(BMessage* archive);
	~LWReplicant() override;

	static BArchivable* Instantiate(BMessage* archive);
	status_t Archive(BMessage* archive, bool deep = true) const override;

	void MessageReceived(BMessage* message) override;
	void AttachedToWindow() override;
	void Draw(BRect updateRect) override;
	void MouseDown(BPoint where) override;

	void CreatePopUp();
	void UpdateTimeStructs();
	void SaveSettings() override;
	void ResetMPTimer();
	void ResetRBTimer();
	void ResetDLTimer();
	void ResetTimers();

	// For tests and tools.
	const std::shared_ptr<AppSettings>& Settings() const { return fSettings; }
	const BreakScheduler* Scheduler() const { return fScheduler.get(); }
	BPopUpMenu* PopUp() const { return fPopUp; }
	const BBitmap* Icon() const { return fIcon; }

private:
	int32 ShowAlert(const SchedulerAlert& alert) override;
	void OpenBreakWindow(BreakKind kind, BRect frame, bool blockInput, int32 seconds) override;
	void RunCommand(const char* commandLine) override;
	BRect MainScreenFrame() override;

	void _ShowAbout();
	void _OpenSettings();
	void _LeaveTray();
	void _PrepareIcon();

	BPopUpMenu* fPopUp = nullptr;
	BMenuItem* fAboutItem = nullptr;
	BMenuItem* fQuitItem = nullptr;
	BMenuItem* fSettingsItem = nullptr;
	BBitmap* fIcon = nullptr;
	// Shared with every settings window opened from this view.
	std::shared_ptr<AppSettings> fSettings;
	// The settings window opened last; valid only when stored.
	LWSettings* fSettingsWindow = nullptr;
	// The countdowns, their runners and time records.
	std::unique_ptr<BreakScheduler> fScheduler;
	// The break windows opened last; used only to show them.
	BWindow* fMPWindow = nullptr;
	BWindow* fRBWindow = nullptr;
};
