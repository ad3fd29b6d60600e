#include "LWSettings.h"

#include <utility>

#include <Box.h>
#include <CheckBox.h>
#include <Font.h>
#include <InterfaceDefs.h>
#include <Message.h>
#include <StringView.h>
#include <TabView.h>
#include <TextControl.h>
#include <View.h>

#include <SchedulerMessages.h>

#include "SettingsText.h"
#include "SettingsWindowMessages.h"

namespace {

const rgb_color kSummaryOn = {255, 0, 0, 255};
const rgb_color kSummaryOff = {128, 128, 128, 255};

// Every view of a kind has the same resizing mode and flags in all tabs.
const uint32 kPlainMode = B_FOLLOW_NONE;
const uint32 kPlainFlags = B_WILL_DRAW;
const uint32 kBoxFlags = B_WILL_DRAW | B_FRAME_EVENTS | B_NAVIGABLE_JUMP;
const uint32 kControlMode = B_FOLLOW_LEFT | B_FOLLOW_TOP;
const uint32 kControlFlags = B_WILL_DRAW | B_NAVIGABLE;
const uint32 kTabViewFlags =
    B_FULL_UPDATE_ON_RESIZE | B_WILL_DRAW | B_NAVIGABLE_JUMP | B_FRAME_EVENTS | B_NAVIGABLE;

// Where things sit, in their parent's coordinates.
const BRect kLabelViewFrame(0, 0, 120, 20);
const BRect kEnableFrame(5, 0, 130, 20);
const BRect kOptionFrame(10, 20, 130, 40);
const BRect kWideOptionFrame(10, 20, 260, 40);
const BRect kFirstRowFields[3] = {{10, 20, 130, 40}, {135, 20, 175, 40}, {180, 20, 220, 40}};
const BRect kSecondRowFields[3] = {{10, 50, 130, 70}, {135, 50, 175, 70}, {180, 50, 220, 70}};
const BRect kFirstRowSummary(230, 20, 340, 40);
const BRect kSecondRowSummary(230, 50, 340, 70);
const float kHoursDivider = 80;
// Inner boxes: tops and bottoms, and how far left of the outer box's right
// edge they end.
const float kInnerLeft = 10;
const float kInnerRightInset = 18;
const float kTimeTop = 30, kTimeBottom = 110;
const float kAlertTop = 120, kAlertBottom = 200;
const float kOtherTop = 210, kOtherBottom = 260;

BCheckBox* MakeCheckBox(BRect frame, const char* name, const char* label, uint32 code)
{
	return new BCheckBox(frame, name, label, new BMessage(code), kControlMode, kControlFlags);
}

bool IsChecked(const BCheckBox* box)
{
	return box->Value() == B_CONTROL_ON;
}

} // namespace

// The names, labels and codes that tell the Micro Pause and Rest Break tabs
// apart; everything else about them is one design.
struct LWSettings::BreakTabText {
	const char* page;
	const char* box;
	const char* labelView;
	const char* enable;
	const char* enableLabel;
	uint32 enableCode;
	const char* time;
	const char* everyLabel;
	uint32 everyCodes[3];
	const char* durationLabel;
	uint32 durationCodes[3];
	const char* intervalSummary;
	const char* durationSummary;
	const char* options;
	uint32 alertCode;
	uint32 blockCode;
};

struct LWSettings::BreakTabViews {
	BView* page;
	BBox* box;
	BView* labelView;
	BCheckBox* enable;
	BBox* time;
	BTextControl* every[3];
	BTextControl* duration[3];
	BStringView* intervalSummary;
	BStringView* durationSummary;
	BString intervalText;
	BString durationText;
	BBox* alert;
	BCheckBox* showAlert;
	BBox* other;
	BCheckBox* block;
};

LWSettings::LWSettings(BMessenger replicant, BRect frame, std::shared_ptr<AppSettings> settings)
    : BWindow(frame, kTitle, B_TITLED_WINDOW, kFlags, B_CURRENT_WORKSPACE), fReplicant(replicant),
      fSettings(settings ? std::move(settings) : std::make_shared<AppSettings>())
{
	fParentView = new BView(Bounds(), "parent", kPlainMode, kPlainFlags);
	AddChild(fParentView);
	fParentView->SetViewColor(ui_color(B_PANEL_BACKGROUND_COLOR));
	const rgb_color parentColor = fParentView->ViewColor();

	fTabView = new BTabView(Bounds(), "TabView", B_WIDTH_AS_USUAL, B_FOLLOW_ALL, kTabViewFlags);
	fTabView->SetFont(be_plain_font, B_FONT_ALL);
	fTabView->SetViewColor(parentColor);
	if (BView* container = fTabView->ContainerView())
		container->SetViewColor(parentColor);
	fParentView->AddChild(fTabView);

	const AppSettings& record = *fSettings;
	BreakTabViews mp;
	_BuildBreakTab(kMPTabText, record.MPInterval(), record.MPDuration(), &mp);
	fMPTab = mp.page;
	bbxMP = mp.box;
	bvEnableMP = mp.labelView;
	bcbEnableMP = mp.enable;
	timeMP = mp.time;
	btcIntHMP = mp.every[0];
	btcIntMMP = mp.every[1];
	btcIntSMP = mp.every[2];
	btcDurHMP = mp.duration[0];
	btcDurMMP = mp.duration[1];
	btcDurSMP = mp.duration[2];
	alertMP = mp.alert;
	bcbAlertMP = mp.showAlert;
	otherMP = mp.other;
	bcbBlockMP = mp.block;
	BSVIntMP = mp.intervalSummary;
	fMPIntervalString = mp.intervalText;
	BSVDurMP = mp.durationSummary;
	fMPDurationString = mp.durationText;

	BreakTabViews rb;
	_BuildBreakTab(kRBTabText, record.RBInterval(), record.RBDuration(), &rb);
	fRBTab = rb.page;
	bbxRB = rb.box;
	bvEnableRB = rb.labelView;
	bcbEnableRB = rb.enable;
	timeRB = rb.time;
	btcIntHRB = rb.every[0];
	btcIntMRB = rb.every[1];
	btcIntSRB = rb.every[2];
	btcDurHRB = rb.duration[0];
	btcDurMRB = rb.duration[1];
	btcDurSRB = rb.duration[2];
	alertRB = rb.alert;
	bcbAlertRB = rb.showAlert;
	otherRB = rb.other;
	bcbBlockRB = rb.block;
	BSVIntRB = rb.intervalSummary;
	BSVDurRB = rb.durationSummary;
	fRBIntervalString = rb.intervalText;
	fRBDurationString = rb.durationText;

	_BuildDLTab();
	_ApplyInitialStates();
}

LWSettings::~LWSettings()
{
	// Whatever was edited (perhaps nothing), the tray view restarts its
	// countdowns and saves. A tray view that is gone is not told.
	BMessage changed(MSG_SETTINGS_CHANGED);
	fReplicant.SendMessage(&changed);
}

void LWSettings::MessageReceived(BMessage* message)
{
	AppSettings& s = *fSettings;
	switch (message->what) {
		case MSG_MP_ENABLE:
			SetMPState(IsChecked(bcbEnableMP));
			break;
		case MSG_RB_ENABLE:
			SetRBState(IsChecked(bcbEnableRB));
			break;
		case MSG_DL_ENABLE:
			SetDLState(IsChecked(bcbEnableDL));
			break;

		case MSG_MP_EVERY_H:
			_TimeFieldChanged(btcIntHMP, s.mpIntervalH);
			UpdateMPIntervalString();
			break;
		case MSG_MP_EVERY_M:
			_TimeFieldChanged(btcIntMMP, s.mpIntervalM);
			UpdateMPIntervalString();
			break;
		case MSG_MP_EVERY_S:
			_TimeFieldChanged(btcIntSMP, s.mpIntervalS);
			UpdateMPIntervalString();
			break;
		case MSG_MP_DURATION_H:
			_TimeFieldChanged(btcDurHMP, s.mpDurationH);
			UpdateMPDurationString();
			break;
		case MSG_MP_DURATION_M:
			_TimeFieldChanged(btcDurMMP, s.mpDurationM);
			UpdateMPDurationString();
			break;
		case MSG_MP_DURATION_S:
			_TimeFieldChanged(btcDurSMP, s.mpDurationS);
			UpdateMPDurationString();
			break;

		case MSG_RB_EVERY_H:
			_TimeFieldChanged(btcIntHRB, s.rbIntervalH);
			UpdateRBIntervalString();
			break;
		case MSG_RB_EVERY_M:
			_TimeFieldChanged(btcIntMRB, s.rbIntervalM);
			UpdateRBIntervalString();
			break;
		case MSG_RB_EVERY_S:
			_TimeFieldChanged(btcIntSRB, s.rbIntervalS);
			UpdateRBIntervalString();
			break;
		case MSG_RB_DURATION_H:
			_TimeFieldChanged(btcDurHRB, s.rbDurationH);
			UpdateRBDurationString();
			break;
		case MSG_RB_DURATION_M:
			_TimeFieldChanged(btcDurMRB, s.rbDurationM);
			UpdateRBDurationString();
			break;
		case MSG_RB_DURATION_S:
			_TimeFieldChanged(btcDurSRB, s.rbDurationS);
			UpdateRBDurationString();
			break;

		case MSG_DL_MAX_H:
			_TimeFieldChanged(btcMaxHDL, s.dlMaxH);
			UpdateDLMaxString();
			break;
		case MSG_DL_MAX_M:
			_TimeFieldChanged(btcMaxMDL, s.dlMaxM);
			UpdateDLMaxString();
			break;
		case MSG_DL_MAX_S:
			_TimeFieldChanged(btcMaxSDL, s.dlMaxS);
			UpdateDLMaxString();
			break;

		case MSG_MP_SHOW_ALERT:
			_OptionChanged(bcbAlertMP, s.mpShowAlert);
			break;
		case MSG_MP_BLOCK_INPUT:
			_OptionChanged(bcbBlockMP, s.mpBlockInput);
			break;
		case MSG_RB_SHOW_ALERT:
			_OptionChanged(bcbAlertRB, s.rbShowAlert);
			break;
		case MSG_RB_BLOCK_INPUT:
			_OptionChanged(bcbBlockRB, s.rbBlockInput);
			break;
		case MSG_DL_SHOW_ALERT:
			_DLShowAlertChanged();
			break;
		case MSG_DL_SHUTDOWN:
			_DLShutdownChanged();
			break;

		default:
			BWindow::MessageReceived(message);
			break;
	}
}

// #pragma mark - States and summaries

void LWSettings::SetMPState(bool enabled)
{
	AppSettings::Set(fSettings->mpEnabled, enabled);
	BTextControl* const fields[6] = {
	    btcIntHMP, btcIntMMP, btcIntSMP, btcDurHMP, btcDurMMP, btcDurSMP};
	_SetBreakState(enabled, fields, bcbAlertMP, bcbBlockMP, BSVIntMP, BSVDurMP);
}

void LWSettings::SetRBState(bool enabled)
{
	AppSettings::Set(fSettings->rbEnabled, enabled);
	BTextControl* const fields[6] = {
	    btcIntHRB, btcIntMRB, btcIntSRB, btcDurHRB, btcDurMRB, btcDurSRB};
	_SetBreakState(enabled, fields, bcbAlertRB, bcbBlockRB, BSVIntRB, BSVDurRB);
}

void LWSettings::SetDLState(bool enabled)
{
	AppSettings::Set(fSettings->dlEnabled, enabled);
	btcMaxHDL->SetEnabled(enabled);
	btcMaxMDL->SetEnabled(enabled);
	btcMaxSDL->SetEnabled(enabled);
	if (enabled) {
		// Of the pair, the box whose action is not in force is the one to
		// change: "Show Alert" while shutting down without asking, the
		// shutdown box while asking.
		const bool showAlert = AppSettings::Get(fSettings->dlShowAlert);
		bcbAlertDL->SetEnabled(showAlert);
		bcbShutdownDL->SetEnabled(!showAlert);
	} else {
		bcbAlertDL->SetEnabled(false);
		bcbShutdownDL->SetEnabled(false);
	}
	BSVMaxDL->SetHighColor(enabled ? kSummaryOn : kSummaryOff);
	BSVMaxDL->Invalidate();
}

void LWSettings::UpdateMPIntervalString()
{
	_UpdateSummary(&fMPIntervalString, BSVIntMP, fSettings->MPInterval());
}

void LWSettings::UpdateMPDurationString()
{
	_UpdateSummary(&fMPDurationString, BSVDurMP, fSettings->MPDuration());
}

void LWSettings::UpdateRBIntervalString()
{
	_UpdateSummary(&fRBIntervalString, BSVIntRB, fSettings->RBInterval());
}

void LWSettings::UpdateRBDurationString()
{
	_UpdateSummary(&fRBDurationString, BSVDurRB, fSettings->RBDuration());
}

void LWSettings::UpdateDLMaxString()
{
	_UpdateSummary(&fDLMaxString, BSVMaxDL, fSettings->DLMax());
}

// #pragma mark - Building

const LWSettings::BreakTabText LWSettings::kMPTabText = {
    "Micro Pause",
    "bbxMP",
    "bvEnableMP",
    "bcbEnableMP",
    "Enable Micro Pause",
    MSG_MP_ENABLE,
    "timeMP",
    "Pause Every",
    {MSG_MP_EVERY_H, MSG_MP_EVERY_M, MSG_MP_EVERY_S},
    "Pause Duration",
    {MSG_MP_DURATION_H, MSG_MP_DURATION_M, MSG_MP_DURATION_S},
    "BSVIntMP",
    "BSVDurMP",
    "EnablealrtMP",
    MSG_MP_SHOW_ALERT,
    MSG_MP_BLOCK_INPUT,
};

const LWSettings::BreakTabText LWSettings::kRBTabText = {
    "Rest Break",
    "bbxRB",
    "bvEnableRB",
    "bcbEnableRB",
    "Enable Rest Break",
    MSG_RB_ENABLE,
    "timeRB",
    "Break Every",
    {MSG_RB_EVERY_H, MSG_RB_EVERY_M, MSG_RB_EVERY_S},
    "Break Duration",
    {MSG_RB_DURATION_H, MSG_RB_DURATION_M, MSG_RB_DURATION_S},
    "BSVIntRB",
    "BSVDurRB",
    "EnablealrtRB",
    MSG_RB_SHOW_ALERT,
    MSG_RB_BLOCK_INPUT,
};

void LWSettings::_BuildBreakTab(const BreakTabText& text, const TimeStruct& interval,
    const TimeStruct& duration, BreakTabViews* views)
{
	// The page and its outer box, labelled by the feature's switch.
	BRect outer;
	views->page = _AddPage(text.page, &outer);
	views->enable = MakeCheckBox(kEnableFrame, text.enable, text.enableLabel, text.enableCode);
	views->box = _AddOuterBox(views->page, outer, text.box, text.labelView, views->enable);
	views->labelView = views->enable->Parent();

	// The "Time" box: the interval's fields, both summaries, then the
	// duration's fields.
	views->time = _AddInnerBox(views->box, kTimeTop, kTimeBottom, text.time, "Time");
	const int32 everyValues[3] = {interval.hours, interval.minutes, interval.seconds};
	for (int32 i = 0; i < 3; i++) {
		views->every[i] = _AddTimeField(views->time, kFirstRowFields[i],
		    i == 0 ? text.everyLabel : nullptr, text.everyCodes[i], everyValues[i]);
	}
	views->intervalText = TimeSummary(interval.hours, interval.minutes, interval.seconds);
	views->intervalSummary =
	    _AddSummary(views->time, kFirstRowSummary, text.intervalSummary, views->intervalText);
	views->durationText = TimeSummary(duration.hours, duration.minutes, duration.seconds);
	views->durationSummary =
	    _AddSummary(views->time, kSecondRowSummary, text.durationSummary, views->durationText);
	const int32 durationValues[3] = {duration.hours, duration.minutes, duration.seconds};
	for (int32 i = 0; i < 3; i++) {
		views->duration[i] = _AddTimeField(views->time, kSecondRowFields[i],
		    i == 0 ? text.durationLabel : nullptr, text.durationCodes[i], durationValues[i]);
	}

	// The options.
	views->alert = _AddInnerBox(views->box, kAlertTop, kAlertBottom, "Alert", "Alert");
	views->showAlert = MakeCheckBox(kOptionFrame, text.options, "Show Alert", text.alertCode);
	views->alert->AddChild(views->showAlert);
	views->other = _AddInnerBox(views->box, kOtherTop, kOtherBottom, "Other", "Other");
	views->block = MakeCheckBox(kOptionFrame, text.options, "Block User Input", text.blockCode);
	views->other->AddChild(views->block);
}

void LWSettings::_BuildDLTab()
{
	const TimeStruct limit = fSettings->DLMax();

	BRect outer;
	fDLTab = _AddPage("Daily Limit", &outer);
	bcbEnableDL = MakeCheckBox(kEnableFrame, "bcbEnableDL", "Enable Daily Limit", MSG_DL_ENABLE);
	bbxDL = _AddOuterBox(fDLTab, outer, "bbxDL", "bvEnableDL", bcbEnableDL);
	bvEnableDL = bcbEnableDL->Parent();

	// One row: the limit's fields, then its summary.
	timeDL = _AddInnerBox(bbxDL, kTimeTop, kTimeBottom, "timeDL", "Time");
	btcMaxHDL = _AddTimeField(timeDL, kFirstRowFields[0], "DailyLimit", MSG_DL_MAX_H, limit.hours);
	btcMaxMDL = _AddTimeField(timeDL, kFirstRowFields[1], nullptr, MSG_DL_MAX_M, limit.minutes);
	btcMaxSDL = _AddTimeField(timeDL, kFirstRowFields[2], nullptr, MSG_DL_MAX_S, limit.seconds);
	fDLMaxString = TimeSummary(limit.hours, limit.minutes, limit.seconds);
	BSVMaxDL = _AddSummary(timeDL, kFirstRowSummary, "BSVMaxDL", fDLMaxString);

	alertDL = _AddInnerBox(bbxDL, kAlertTop, kAlertBottom, "Alert", "Alert");
	bcbAlertDL = MakeCheckBox(kOptionFrame, "EnablealrtDL", "Show Alert", MSG_DL_SHOW_ALERT);
	alertDL->AddChild(bcbAlertDL);
	otherDL = _AddInnerBox(bbxDL, kOtherTop, kOtherBottom, "Other", "Other");
	bcbShutdownDL = MakeCheckBox(kWideOptionFrame, "EnablealrtDL",
	    "Automatically Shutdown When Limit Is Exceeded", MSG_DL_SHUTDOWN);
	otherDL->AddChild(bcbShutdownDL);
}

// A page with the window's bounds behind a new tab labelled with its name.
// `outerFrame` is where its outer box goes: the page's bounds at the origin,
// inset by 7 and 2, then 1 more on the left, 3 on the right and 29 at the
// bottom, which is (8, 2, W - 10, H - 31).
BView* LWSettings::_AddPage(const char* name, BRect* outerFrame)
{
	BView* page = new BView(Bounds(), name, kPlainMode, kPlainFlags);
	page->SetViewColor(fParentView->ViewColor());

	BRect frame = page->Bounds();
	frame.OffsetTo(0, 0);
	frame.InsetBy(7, 2);
	frame.left += 1;
	frame.right -= 3;
	frame.bottom -= 29;
	*outerFrame = frame;

	fTabView->AddTab(page);
	return page;
}

BBox* LWSettings::_AddOuterBox(
    BView* page, BRect frame, const char* name, const char* labelViewName, BCheckBox* enable)
{
	BBox* box = new BBox(frame, name, B_FOLLOW_ALL, kBoxFlags, B_FANCY_BORDER);
	page->AddChild(box);

	BView* labelView = new BView(kLabelViewFrame, labelViewName, kPlainMode, kPlainFlags);
	labelView->SetViewColor(fParentView->ViewColor());
	labelView->AddChild(enable);
	box->SetLabel(labelView);
	return box;
}

BBox* LWSettings::_AddInnerBox(
    BView* parent, float top, float bottom, const char* name, const char* label)
{
	const float right = parent->Frame().right - kInnerRightInset;
	BBox* box = new BBox(
	    BRect(kInnerLeft, top, right, bottom), name, kPlainMode, kBoxFlags, B_FANCY_BORDER);
	box->SetLabel(label);
	parent->AddChild(box);
	return box;
}

// The hours field of a row carries the row's label, left of a divider at 80;
// the minutes and seconds fields have neither. Every field reports each
// change of its text as well as each commit, with the same code.
BTextControl* LWSettings::_AddTimeField(
    BView* parent, BRect frame, const char* label, uint32 code, int32 value)
{
	BTextControl* field = new BTextControl(
	    frame, nullptr, label, nullptr, new BMessage(code), kControlMode, kControlFlags);
	if (label != nullptr) {
		field->SetDivider(kHoursDivider);
		field->SetAlignment(B_ALIGN_LEFT, B_ALIGN_LEFT);
	}
	field->SetModificationMessage(new BMessage(code));
	field->SetText(IntToString(value).String());
	parent->AddChild(field);
	return field;
}

BStringView* LWSettings::_AddSummary(
    BView* parent, BRect frame, const char* name, const BString& text)
{
	BStringView* summary = new BStringView(frame, name, text.String(), kControlMode, kPlainFlags);
	summary->SetHighColor(kSummaryOn);
	parent->AddChild(summary);
	return summary;
}

void LWSettings::_ApplyInitialStates()
{
	AppSettings& s = *fSettings;

	// The feature states write their flags back unchanged.
	SetMPState(AppSettings::Get(s.mpEnabled));
	SetRBState(AppSettings::Get(s.rbEnabled));
	SetDLState(AppSettings::Get(s.dlEnabled));

	// Checking a box here sends nothing.
	const std::pair<BCheckBox*, const std::atomic<bool>*> checks[] = {
	    {bcbEnableMP, &s.mpEnabled},
	    {bcbEnableRB, &s.rbEnabled},
	    {bcbEnableDL, &s.dlEnabled},
	    {bcbAlertMP, &s.mpShowAlert},
	    {bcbBlockMP, &s.mpBlockInput},
	    {bcbAlertRB, &s.rbShowAlert},
	    {bcbBlockRB, &s.rbBlockInput},
	};
	for (const auto& [box, flag] : checks) {
		if (AppSettings::Get(*flag))
			box->SetValue(B_CONTROL_ON);
	}

	// The Daily Limit pair opens with one action in force at most: asking
	// wins over shutting down without asking, and the record is changed to
	// match at once.
	if (AppSettings::Get(s.dlShowAlert)) {
		bcbAlertDL->SetValue(B_CONTROL_ON);
		AppSettings::Set(s.dlAutoShutdown, false);
		bcbShutdownDL->SetEnabled(false);
	}
	if (AppSettings::Get(s.dlAutoShutdown)) {
		bcbShutdownDL->SetValue(B_CONTROL_ON);
		AppSettings::Set(s.dlShowAlert, false);
		bcbAlertDL->SetEnabled(false);
	}

	fTabView->Select(0);
}

// #pragma mark - Handlers

void LWSettings::_TimeFieldChanged(BTextControl* field, std::atomic<int32>& value)
{
	AppSettings::Set(value, ReadNumber(field->Text()));
}

void LWSettings::_OptionChanged(BCheckBox* box, std::atomic<bool>& value)
{
	AppSettings::Set(value, IsChecked(box));
}

// The Daily Limit pair: whichever box the user changes, the two actions end
// up opposite, and the other box is enabled while its action is the one in
// force, but keeps its check mark. The field that becomes true is written
// first, so that a tick reading between the two writes sees both set, which
// asks, rather than an action the user did not choose.
void LWSettings::_DLShowAlertChanged()
{
	const bool showAlert = IsChecked(bcbAlertDL);
	AppSettings& s = *fSettings;
	if (showAlert) {
		AppSettings::Set(s.dlShowAlert, true);
		AppSettings::Set(s.dlAutoShutdown, false);
	} else {
		AppSettings::Set(s.dlAutoShutdown, true);
		AppSettings::Set(s.dlShowAlert, false);
	}
	bcbShutdownDL->SetEnabled(!showAlert);
}

void LWSettings::_DLShutdownChanged()
{
	const bool shutdown = IsChecked(bcbShutdownDL);
	AppSettings& s = *fSettings;
	if (shutdown) {
		AppSettings::Set(s.dlAutoShutdown, true);
		AppSettings::Set(s.dlShowAlert, false);
	} else {
		AppSettings::Set(s.dlShowAlert, true);
		AppSettings::Set(s.dlAutoShutdown, false);
	}
	bcbAlertDL->SetEnabled(!shutdown);
}

void LWSettings::_SetBreakState(bool enabled, BTextControl* const (&fields)[6], BCheckBox* alert,
    BCheckBox* block, BStringView* intervalSummary, BStringView* durationSummary)
{
	for (BTextControl* field : fields)
		field->SetEnabled(enabled);
	alert->SetEnabled(enabled);
	block->SetEnabled(enabled);

	const rgb_color color = enabled ? kSummaryOn : kSummaryOff;
	intervalSummary->SetHighColor(color);
	durationSummary->SetHighColor(color);
	intervalSummary->Invalidate();
	durationSummary->Invalidate();
}

void LWSettings::_UpdateSummary(BString* text, BStringView* view, const TimeStruct& time)
{
	*text = TimeSummary(time.hours, time.minutes, time.seconds);
	view->SetText(text->String());
}
