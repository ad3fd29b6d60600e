// The settings window: one tab each for the Micro Pause (MP), the Rest Break
// (RB) and the Daily Limit (DL), with the feature's switch, its times as
// hours, minutes and seconds in separate fields with a summary beside each
// row, and its options.
//
// The tray view makes one on its "Settings..." command and shows it:
//
//   (new LWSettings(BMessenger(this), BRect(50, 50, 450, 350), fSettings))->Show();
//
// The window shares the tray view's record and writes every edit into it at
// once, keystroke by keystroke, from its own thread; the record's fields are
// atomics, so those writes never race with the tray view's reads. The
// controls show the record as it was when the window was built and are
// never refreshed from it; a summary is recomposed from the record whenever
// a field of its row is edited. Closing the window is always allowed, and
// its destructor tells the tray view (MSG_SETTINGS_CHANGED), which restarts
// the countdowns and saves the record. Several windows may be open on one
// record: the last write to a field wins.
#pragma once

#include <atomic>
#include <memory>

#include <Messenger.h>
#include <Rect.h>
#include <String.h>
#include <Window.h>

#include "AppSettings.h"

class BBox;
class BCheckBox;
class BStringView;
class BTabView;
class BTextControl;
class BView;

class LWSettings : public BWindow {
public:
	static constexpr const char* kTitle = "Lullaway Settings";
	static constexpr uint32 kFlags =
	    B_NOT_RESIZABLE | B_NOT_ZOOMABLE | B_NOT_MINIMIZABLE | B_ASYNCHRONOUS_CONTROLS;

	// Builds the window hidden, on the caller's thread; the caller shows
	// it. `replicant` is the tray view, told when the window closes;
	// `frame` is in screen coordinates. The record is shared for as long as
	// the window lives. A window given no record edits a default record of
	// its own, so that it never touches a missing one.
	LWSettings(BMessenger replicant, BRect frame, std::shared_ptr<AppSettings> settings);
	// Sends MSG_SETTINGS_CHANGED to the tray view, edited or not.
	~LWSettings() override;

	void MessageReceived(BMessage* message) override;

	// Store the feature's flag, enable or disable its fields and options,
	// and colour its summaries red (on) or grey (off). The feature's own
	// check box stays enabled.
	void SetMPState(bool enabled);
	void SetRBState(bool enabled);
	void SetDLState(bool enabled);

	// Recompose one summary from the record as it is now.
	void UpdateMPIntervalString();
	void UpdateMPDurationString();
	void UpdateRBIntervalString();
	void UpdateRBDurationString();
	void UpdateDLMaxString();

private:
	struct BreakTabText;
	struct BreakTabViews;
	static const BreakTabText kMPTabText;
	static const BreakTabText kRBTabText;

	void _BuildBreakTab(const BreakTabText& text, const TimeStruct& interval,
	    const TimeStruct& duration, BreakTabViews* views);
	void _BuildDLTab();
	BView* _AddPage(const char* name, BRect* outerFrame);
	BBox* _AddOuterBox(
	    BView* page, BRect frame, const char* name, const char* labelViewName, BCheckBox* enable);
	BBox* _AddInnerBox(BView* parent, float top, float bottom, const char* name, const char* label);
	BTextControl* _AddTimeField(
	    BView* parent, BRect frame, const char* label, uint32 code, int32 value);
	BStringView* _AddSummary(BView* parent, BRect frame, const char* name, const BString& text);
	void _ApplyInitialStates();

	void _TimeFieldChanged(BTextControl* field, std::atomic<int32>& value);
	void _OptionChanged(BCheckBox* box, std::atomic<bool>& value);
	void _DLShowAlertChanged();
	void _DLShutdownChanged();
	void _SetBreakState(bool enabled, BTextControl* const (&fields)[6], BCheckBox* alert,
	    BCheckBox* block, BStringView* intervalSummary, BStringView* durationSummary);
	void _UpdateSummary(BString* text, BStringView* view, const TimeStruct& time);

	BView* fParentView = nullptr;
	BTabView* fTabView = nullptr;
	BMessenger fReplicant;
	std::shared_ptr<AppSettings> fSettings;

	BView* fMPTab = nullptr;
	BBox* bbxMP = nullptr;
	BView* bvEnableMP = nullptr;
	BCheckBox* bcbEnableMP = nullptr;
	BBox* timeMP = nullptr;
	BTextControl* btcIntHMP = nullptr;
	BTextControl* btcIntMMP = nullptr;
	BTextControl* btcIntSMP = nullptr;
	BTextControl* btcDurHMP = nullptr;
	BTextControl* btcDurMMP = nullptr;
	BTextControl* btcDurSMP = nullptr;
	BBox* alertMP = nullptr;
	BCheckBox* bcbAlertMP = nullptr;
	BBox* otherMP = nullptr;
	BCheckBox* bcbBlockMP = nullptr;
	BStringView* BSVIntMP = nullptr;
	BString fMPIntervalString;
	BStringView* BSVDurMP = nullptr;
	BString fMPDurationString;

	BView* fRBTab = nullptr;
	BBox* bbxRB = nullptr;
	BView* bvEnableRB = nullptr;
	BCheckBox* bcbEnableRB = nullptr;
	BBox* timeRB = nullptr;
	BTextControl* btcIntHRB = nullptr;
	BTextControl* btcIntMRB = nullptr;
	BTextControl* btcIntSRB = nullptr;
	BTextControl* btcDurHRB = nullptr;
	BTextControl* btcDurMRB = nullptr;
	BTextControl* btcDurSRB = nullptr;
	BBox* alertRB = nullptr;
	BCheckBox* bcbAlertRB = nullptr;
	BBox* otherRB = nullptr;
	BCheckBox* bcbBlockRB = nullptr;
	BStringView* BSVIntRB = nullptr;
	BStringView* BSVDurRB = nullptr;
	BString fRBIntervalString;
	BString fRBDurationString;

	BView* fDLTab = nullptr;
	BBox* bbxDL = nullptr;
	BView* bvEnableDL = nullptr;
	BCheckBox* bcbEnableDL = nullptr;
	BBox* timeDL = nullptr;
	BTextControl* btcMaxHDL = nullptr;
	BTextControl* btcMaxMDL = nullptr;
	BTextControl* btcMaxSDL = nullptr;
	BStringView* BSVMaxDL = nullptr;
	BString fDLMaxString;
	BBox* alertDL = nullptr;
	BCheckBox* bcbAlertDL = nullptr;
	BBox* otherDL = nullptr;
	BCheckBox* bcbShutdownDL = nullptr;
};
