// Photographs every window of the program on the headless backend.
//
//   screenshots OUTPUT_FOLDER [--zoom N]
//
// Opens each window the way the program opens it (the break windows, the
// settings window on each tab, the tray view with its menu, the About box
// and the alert of a due micro pause), plus a window holding every control
// enabled and disabled (and again with the focus on each kind of control),
// and writes one PNG of each into OUTPUT_FOLDER (made if missing). With
// --zoom N (1 ... 8) every picture is magnified N times, pixel for pixel,
// for looking at details. Time is virtual and the settings live in a folder
// of the tool's own, removed at the end; nothing of the user's is read or
// written. Exit status 0 when every picture was written.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <AppDefs.h>
#include <Box.h>
#include <Button.h>
#include <CheckBox.h>
#include <InterfaceDefs.h>
#include <Message.h>
#include <Messenger.h>
#include <StatusBar.h>
#include <StringView.h>
#include <TabView.h>
#include <TextControl.h>
#include <TextView.h>
#include <Window.h>
#include <platform/Headless.h>
#include <platform/Png.h>
#include <platform/VirtualClock.h>

#include "AppSettings.h"
#include "BreakWindows.h"
#include "LWReplicant.h"
#include "LWSettings.h"
#include "TrayMessages.h"

namespace {

namespace fs = std::filesystem;
using platform::headless::WindowRef;

constexpr int32 kMaxZoom = 8;

struct Options {
	fs::path folder;
	int32 zoom = 1;
};

class Photographer {
public:
	explicit Photographer(const Options& options) : fOptions(options) {}

	// Writes the window's pixels as NAME.png; false when it cannot.
	bool Take(const WindowRef& window, const char* name)
	{
		platform::WaitForIdle();
		platform::headless::Image image = window.Pixels();
		fs::path path = fOptions.folder / (std::string(name) + ".png");
		status_t status = B_NO_INIT;
		if (!image.IsEmpty())
			status = _Write(image, path);
		if (status != B_OK) {
			fprintf(stderr, "screenshots: %s: cannot write %s (%s)\n", name, path.c_str(),
			    image.IsEmpty() ? "the window shows nothing" : strerror_status(status));
			fFailures++;
			return false;
		}
		printf("%s\n", path.c_str());
		return true;
	}

	int32 Failures() const { return fFailures; }

private:
	static const char* strerror_status(status_t status)
	{
		switch (status) {
			case B_PERMISSION_DENIED:
				return "permission denied";
			case B_ENTRY_NOT_FOUND:
				return "no such folder";
			default:
				return "input/output error";
		}
	}

	status_t _Write(const platform::headless::Image& image, const fs::path& path) const
	{
		const int32 zoom = fOptions.zoom;
		if (zoom == 1) {
			return platform::WritePng(
			    path.c_str(), image.Pixels().data(), image.Width(), image.Height(), image.Width());
		}
		const int32 width = image.Width() * zoom;
		const int32 height = image.Height() * zoom;
		std::vector<uint32> pixels(static_cast<size_t>(width) * height);
		for (int32 y = 0; y < height; y++) {
			const uint32* source =
			    image.Pixels().data() + static_cast<size_t>(y / zoom) * image.Width();
			for (int32 x = 0; x < width; x++)
				pixels[static_cast<size_t>(y) * width + x] = source[x / zoom];
		}
		return platform::WritePng(path.c_str(), pixels.data(), width, height, width);
	}

	Options fOptions;
	int32 fFailures = 0;
};

void Close(const WindowRef& window)
{
	if (!window)
		return;
	window.Messenger().SendMessage(B_QUIT_REQUESTED);
	platform::headless::WaitUntilClosed(window);
	// Until the window's thread has finished with it.
	platform::WaitForIdle();
}

void CloseAll()
{
	for (const WindowRef& window : platform::headless::Windows())
		Close(window);
	platform::WaitForIdle();
}

// Runs `change` on the window's thread's behalf, with the window locked.
void WithLocked(BWindow* window, const std::function<void()>& change)
{
	if (window->Lock()) {
		change();
		window->Unlock();
	}
	platform::WaitForIdle();
}

const BRect kBreakFrame(387, 284, 637, 484);

void BreakWindows(Photographer& camera)
{
	struct Shot {
		BreakKind kind;
		bool blockInput;
		const char* name;
	};
	const Shot shots[] = {
	    {BreakKind::kMicroPause, false, "micro-pause"},
	    {BreakKind::kMicroPause, true, "micro-pause-blocking"},
	    {BreakKind::kRestBreak, false, "rest-break"},
	    {BreakKind::kRestBreak, true, "rest-break-blocking"},
	};
	for (const Shot& shot : shots) {
		BWindow* window =
		    CreateBreakWindow(shot.kind, kBreakFrame, shot.blockInput, 90, BMessenger());
		WindowRef ref = platform::headless::FindWindow(window);
		window->Show();
		platform::WaitForIdle();
		// A third of the break gone: the bar is partly filled.
		platform::VirtualClock::AdvanceSeconds(30);
		camera.Take(ref, shot.name);
		Close(ref);
	}
}

void SettingsWindow(Photographer& camera)
{
	const char* names[] = {"settings-micro-pause", "settings-rest-break", "settings-daily-limit"};
	auto settings = std::make_shared<AppSettings>();
	auto* window = new LWSettings(BMessenger(), BRect(50, 50, 450, 350), settings);
	WindowRef ref = platform::headless::FindWindow(window);
	window->Show();
	for (int32 tab = 0; tab < 3; tab++) {
		WithLocked(window, [window, tab] {
			auto* tabs = dynamic_cast<BTabView*>(window->FindView("TabView"));
			if (tabs != nullptr)
				tabs->Select(tab);
		});
		camera.Take(ref, names[tab]);
	}
	Close(ref);
}

// The tray view in a tray window of its own, as the tray host holds it; its
// menu, its About box and the alert of a due micro pause.
void Tray(Photographer& camera)
{
	LWReplicant inert;
	BMessage archive;
	inert.Archive(&archive);
	auto* view = static_cast<LWReplicant*>(LWReplicant::Instantiate(&archive));
	if (view == nullptr) {
		fprintf(stderr, "screenshots: the tray view cannot be made\n");
		return;
	}
	auto* window = new BWindow(BRect(900, 740, 915, 755), "tray", B_NO_BORDER_WINDOW_LOOK,
	    B_FLOATING_ALL_WINDOW_FEEL, B_NOT_CLOSABLE);
	window->AddChild(view);
	WindowRef tray = platform::headless::FindWindow(window);
	window->Show();
	platform::WaitForIdle();
	camera.Take(tray, "tray");

	tray.MouseDown(BPoint(8, 8), B_SECONDARY_MOUSE_BUTTON);
	tray.MouseUp(BPoint(8, 8));
	platform::WaitForIdle();
	for (const WindowRef& menu : platform::headless::Windows()) {
		if (menu.IsMenu()) {
			camera.Take(menu, "tray-menu");
			platform::headless::DismissMenu();
			platform::WaitForIdle();
			break;
		}
	}

	BMessenger(view).SendMessage(MSG_ABOUT);
	WindowRef about = platform::headless::WaitForWindow("about");
	camera.Take(about, "about");
	Close(about);

	// Ten minutes on, the micro pause falls due and asks first.
	platform::VirtualClock::AdvanceSeconds(600);
	for (const WindowRef& alert : platform::headless::Windows()) {
		if (alert.IsAlert()) {
			camera.Take(alert, "alert-micro-pause");
			platform::headless::AnswerAlert(0);
			platform::WaitForIdle();
			break;
		}
	}
	Close(tray);
}

// Every control, enabled on the left and disabled on the right.
void Controls(Photographer& camera)
{
	auto* window = new BWindow(BRect(100, 100, 499, 399), "Controls", B_TITLED_WINDOW,
	    B_NOT_RESIZABLE | B_ASYNCHRONOUS_CONTROLS);
	auto* tabs = new BTabView(window->Bounds(), "tabs");
	tabs->SetFont(be_plain_font);
	auto* page = new BView(window->Bounds(), "Controls", B_FOLLOW_NONE, B_WILL_DRAW);
	page->SetViewColor(ui_color(B_PANEL_BACKGROUND_COLOR));
	tabs->AddTab(page);
	tabs->AddTab(new BView(window->Bounds(), "Second", B_FOLLOW_NONE, B_WILL_DRAW));
	tabs->AddTab(new BView(window->Bounds(), "Third Tab", B_FOLLOW_NONE, B_WILL_DRAW));
	window->AddChild(tabs);

	BTextControl* focused = nullptr;
	std::vector<std::pair<BView*, const char*>> focusable = {{tabs, "controls-focus-tabs"}};
	for (int32 column = 0; column < 2; column++) {
		const bool enabled = column == 0;
		const float x = 8 + column * 192;
		auto* box = new BBox(BRect(x, 4, x + 182, 228), nullptr);
		box->SetLabel(enabled ? "Enabled" : "Disabled");
		page->AddChild(box);
		auto* on = new BCheckBox(BRect(8, 18, 170, 36), "on", "Checked box", new BMessage('chk1'));
		on->SetValue(1);
		auto* off = new BCheckBox(BRect(8, 38, 170, 56), "off", "Unchecked", new BMessage('chk2'));
		auto* field = new BTextControl(
		    BRect(8, 60, 170, 80), "field", "Pause Every", "10", new BMessage('fld1'));
		field->SetDivider(80);
		auto* button = new BButton(BRect(8, 88, 88, 118), "button", "Cancel", new BMessage('btn1'));
		auto* bar = new BStatusBar(BRect(8, 124, 170, 154), "bar");
		bar->SetMaxValue(90);
		bar->Update(30, "Time Remaining: 00:01:00");
		auto* label = new BStringView(BRect(8, 158, 170, 176), "label", "0h 10m 0s");
		label->SetHighColor(enabled ? make_color(255, 0, 0) : make_color(128, 128, 128));
		auto* text = new BTextView(
		    BRect(8, 178, 170, 220), "text", BRect(4, 2, 160, 40), B_FOLLOW_NONE, B_WILL_DRAW);
		text->SetText("Several lines of text\nin a text view, wrapped within its text rectangle.");
		text->MakeEditable(false);
		for (BView* child : std::vector<BView*>{on, off, field, button, bar, label, text})
			box->AddChild(child);
		on->SetEnabled(enabled);
		off->SetEnabled(enabled);
		field->SetEnabled(enabled);
		button->SetEnabled(enabled);
		if (enabled) {
			button->MakeDefault(true);
			focused = field;
			focusable.emplace_back(on, "controls-focus-check-box");
			focusable.emplace_back(button, "controls-focus-button");
		}
	}
	WindowRef ref = platform::headless::FindWindow(window);
	window->Show();
	WithLocked(window, [focused] { focused->MakeFocus(true); });
	camera.Take(ref, "controls");
	// The keyboard focus on each other kind of control.
	for (const auto& [view, name] : focusable) {
		WithLocked(window, [view = view] { view->MakeFocus(true); });
		camera.Take(ref, name);
	}
	Close(ref);
}

bool ParseOptions(int argc, char** argv, Options* options)
{
	for (int i = 1; i < argc; i++) {
		std::string argument = argv[i];
		if (argument == "--zoom" && i + 1 < argc) {
			char* end = nullptr;
			long zoom = strtol(argv[++i], &end, 10);
			if (end == argv[i] || *end != '\0' || zoom < 1 || zoom > kMaxZoom)
				return false;
			options->zoom = static_cast<int32>(zoom);
		} else if (!argument.empty() && argument[0] != '-' && options->folder.empty()) {
			options->folder = argument;
		} else {
			return false;
		}
	}
	return !options->folder.empty();
}

} // namespace

int main(int argc, char** argv)
{
	Options options;
	if (!ParseOptions(argc, argv, &options)) {
		fprintf(stderr, "usage: %s OUTPUT_FOLDER [--zoom N]   (N from 1 to %d)\n", argv[0],
		    static_cast<int>(kMaxZoom));
		return 2;
	}
	std::error_code error;
	fs::create_directories(options.folder, error);
	if (error) {
		fprintf(stderr, "screenshots: cannot make %s: %s\n", options.folder.c_str(),
		    error.message().c_str());
		return 1;
	}
	if (platform::FontStatus() != B_OK)
		return 1;

	// Settings in a private folder, so that the tray view neither reads nor
	// writes the user's.
	char pattern[] = "/tmp/lullaway-screenshots-XXXXXX";
	if (mkdtemp(pattern) == nullptr) {
		perror("screenshots: mkdtemp");
		return 1;
	}
	setenv("XDG_CONFIG_HOME", pattern, 1);
	setenv("BPLATFORM_COMMANDS", "refuse", 1);

	Photographer camera(options);
	{
		platform::ScopedVirtualClock clock;
		BreakWindows(camera);
		SettingsWindow(camera);
		Tray(camera);
		Controls(camera);
		CloseAll();
	}
	fs::remove_all(pattern, error);
	return camera.Failures() == 0 ? 0 : 1;
}
