// Settings windows on the headless backend, driven as a person drives them.
//
// A SettingsHarness stands in for the tray view: a handler in a looper of its
// own that counts the MSG_SETTINGS_CHANGED it receives. It opens settings
// windows on a shared record with the tray view's frame, finds their views
// through the view tree (the same tree a person sees), and clicks and types
// into them through the headless backend. Reads of views happen with the
// window locked; the record is read through its atomic fields.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <AppDefs.h>
#include <Box.h>
#include <CheckBox.h>
#include <Handler.h>
#include <InterfaceDefs.h>
#include <Looper.h>
#include <Message.h>
#include <Messenger.h>
#include <StringView.h>
#include <TabView.h>
#include <TextControl.h>
#include <View.h>
#include <platform/Headless.h>
#include <platform/VirtualClock.h>

#include <AppSettings.h>
#include <LWSettings.h>
#include <SchedulerMessages.h>

namespace settingswindow_test {

namespace headless = platform::headless;

inline const BRect kTrayFrame(50, 50, 450, 350);
inline const rgb_color kRed = {255, 0, 0, 255};
inline const rgb_color kGrey = {128, 128, 128, 255};

inline bool SameColor(rgb_color a, rgb_color b)
{
	return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}

enum Tab : int32 { kMPTab = 0, kRBTab = 1, kDLTab = 2 };

// The views of one tab, found by their place in the tree.
struct TabViews {
	BView* page = nullptr;
	BBox* box = nullptr;
	BView* labelView = nullptr;
	BCheckBox* enable = nullptr;
	BBox* time = nullptr;
	// Hours, minutes, seconds of the first row, then of the second (none
	// on the Daily Limit tab).
	BTextControl* fields[6] = {};
	int32 fieldCount = 0;
	BStringView* summaries[2] = {};
	int32 summaryCount = 0;
	BBox* alert = nullptr;
	BCheckBox* showAlert = nullptr;
	BBox* other = nullptr;
	BCheckBox* option = nullptr; // "Block User Input" or the shutdown box
};

// The tray view's part: counts the settings-changed reports.
class TrayStandIn : public BHandler {
public:
	TrayStandIn() : BHandler("LWReplicant") {}

	void MessageReceived(BMessage* message) override
	{
		std::lock_guard<std::mutex> lock(fLock);
		fCodes.push_back(message->what);
		fEmpty.push_back(message->IsEmpty());
	}

	int32 SettingsChanged() const
	{
		std::lock_guard<std::mutex> lock(fLock);
		int32 count = 0;
		for (uint32 code : fCodes)
			count += code == MSG_SETTINGS_CHANGED ? 1 : 0;
		return count;
	}
	std::vector<uint32> Codes() const
	{
		std::lock_guard<std::mutex> lock(fLock);
		return fCodes;
	}
	bool AllEmpty() const
	{
		std::lock_guard<std::mutex> lock(fLock);
		for (bool empty : fEmpty) {
			if (!empty)
				return false;
		}
		return true;
	}

private:
	mutable std::mutex fLock;
	std::vector<uint32> fCodes;
	std::vector<bool> fEmpty;
};

// One open settings window.
class SettingsWindow {
public:
	SettingsWindow(LWSettings* window, headless::WindowRef ref) : fWindow(window), fRef(ref) {}

	LWSettings* Window() const { return fWindow; }
	const headless::WindowRef& Ref() const { return fRef; }

	// Runs `read` with the window locked.
	template <typename F> auto Read(F read) const
	{
		EXPECT_TRUE(fRef.IsOpen());
		fWindow->Lock();
		auto result = read();
		fWindow->Unlock();
		return result;
	}

	TabViews Views(Tab tab) const
	{
		return Read([&] { return _Find(tab); });
	}

	// A view's bounds in window coordinates.
	BRect InWindow(const BView* view) const
	{
		return Read(
		    [&] { return fWindow->ConvertFromScreen(view->ConvertToScreen(view->Bounds())); });
	}

	void SelectTab(Tab tab) const
	{
		BPoint where = Read([&] {
			BTabView* tabs = _TabView();
			BRect frame = tabs->TabFrame(tab);
			BPoint centre((frame.left + frame.right) / 2, (frame.top + frame.bottom) / 2);
			return fWindow->ConvertFromScreen(tabs->ConvertToScreen(centre));
		});
		ASSERT_EQ(fRef.Click(where), B_OK);
		ASSERT_TRUE(platform::WaitForIdle());
		ASSERT_EQ(Read([&] { return _TabView()->Selection(); }), static_cast<int32>(tab));
	}

	// Clicks a check box on its mark, as a person does.
	void Click(BCheckBox* box) const
	{
		BRect frame = InWindow(box);
		ASSERT_EQ(fRef.Click(BPoint(frame.left + 7, (frame.top + frame.bottom) / 2)), B_OK);
		ASSERT_TRUE(platform::WaitForIdle());
	}

	// Clicks into the text part of a field (right of its divider), moves the
	// caret to the end and deletes the text key by key.
	void Clear(BTextControl* field) const
	{
		BRect frame = InWindow(field);
		const float divider = Read([&] { return field->Divider(); });
		const float x = (frame.left + divider + frame.right) / 2;
		ASSERT_EQ(fRef.Click(BPoint(x, (frame.top + frame.bottom) / 2)), B_OK);
		ASSERT_TRUE(platform::WaitForIdle());
		ASSERT_EQ(fRef.Key(B_END), B_OK);
		ASSERT_TRUE(platform::WaitForIdle());
		const int32 length = Read([&] { return field->TextLength(); });
		for (int32 i = 0; i < length; i++) {
			ASSERT_EQ(fRef.Key(B_BACKSPACE), B_OK);
			ASSERT_TRUE(platform::WaitForIdle());
		}
		ASSERT_EQ(Text(field), "");
	}

	// Replaces a field's text by typing.
	void TypeInto(BTextControl* field, const char* text) const
	{
		Clear(field);
		ASSERT_EQ(fRef.Type(text), B_OK);
		ASSERT_TRUE(platform::WaitForIdle());
	}

	std::string Text(BTextControl* field) const
	{
		return Read([&] { return std::string(field->Text()); });
	}
	std::string Text(BStringView* view) const
	{
		return Read([&] { return std::string(view->Text()); });
	}
	rgb_color HighColor(BStringView* view) const
	{
		return Read([&] { return view->HighColor(); });
	}
	bool IsEnabled(BControl* control) const
	{
		return Read([&] { return control->IsEnabled(); });
	}
	bool IsChecked(BCheckBox* box) const
	{
		return Read([&] { return box->Value() == B_CONTROL_ON; });
	}

	// Asks the window to close, as its close button does, and waits until
	// it has gone and its report has been handled.
	void Close() const
	{
		ASSERT_EQ(fRef.Messenger().SendMessage(B_QUIT_REQUESTED), B_OK);
		ASSERT_TRUE(headless::WaitUntilClosed(fRef));
		ASSERT_TRUE(platform::WaitForIdle());
	}

private:
	BTabView* _TabView() const { return dynamic_cast<BTabView*>(fWindow->FindView("TabView")); }

	template <typename T> static T* _Child(BView* parent, int32 index)
	{
		if (parent == nullptr)
			return nullptr;
		return dynamic_cast<T*>(parent->ChildAt(index));
	}

	TabViews _Find(Tab tab) const
	{
		TabViews v;
		BTabView* tabs = _TabView();
		if (tabs == nullptr)
			return v;
		v.page = tabs->ViewForTab(tab);
		v.box = _Child<BBox>(v.page, 0);
		v.labelView = _Child<BView>(v.box, 0);
		v.enable = _Child<BCheckBox>(v.labelView, 0);
		v.time = _Child<BBox>(v.box, 1);
		v.alert = _Child<BBox>(v.box, 2);
		v.other = _Child<BBox>(v.box, 3);
		v.showAlert = _Child<BCheckBox>(v.alert, 0);
		v.option = _Child<BCheckBox>(v.other, 0);
		if (tab == kDLTab) {
			for (int32 i = 0; i < 3; i++)
				v.fields[i] = _Child<BTextControl>(v.time, i);
			v.fieldCount = 3;
			v.summaries[0] = _Child<BStringView>(v.time, 3);
			v.summaryCount = 1;
		} else {
			// Interval fields, both summaries, then the duration fields.
			for (int32 i = 0; i < 3; i++) {
				v.fields[i] = _Child<BTextControl>(v.time, i);
				v.fields[3 + i] = _Child<BTextControl>(v.time, 5 + i);
			}
			v.fieldCount = 6;
			v.summaries[0] = _Child<BStringView>(v.time, 3);
			v.summaries[1] = _Child<BStringView>(v.time, 4);
			v.summaryCount = 2;
		}
		return v;
	}

	LWSettings* fWindow;
	headless::WindowRef fRef;
};

// The tray stand-in in its own looper, on the virtual clock.
class SettingsHarness {
public:
	SettingsHarness() : fSettings(std::make_shared<AppSettings>())
	{
		fLooper = new BLooper("tray window");
		fTray = new TrayStandIn;
		fLooper->AddHandler(fTray);
		fLooper->Run();
	}
	~SettingsHarness()
	{
		// Windows still open close now; their reports are lost with the
		// stand-in.
		for (const SettingsWindow& window : fWindows) {
			if (window.Ref().IsOpen()) {
				window.Ref().Messenger().SendMessage(B_QUIT_REQUESTED);
				EXPECT_TRUE(headless::WaitUntilClosed(window.Ref()));
			}
		}
		EXPECT_TRUE(platform::WaitForIdle());
		fLooper->Lock();
		fLooper->RemoveHandler(fTray);
		fLooper->Quit();
		delete fTray;
	}
	SettingsHarness(const SettingsHarness&) = delete;
	SettingsHarness& operator=(const SettingsHarness&) = delete;

	AppSettings& Settings() { return *fSettings; }
	const std::shared_ptr<AppSettings>& SharedSettings() const { return fSettings; }
	TrayStandIn& Tray() { return *fTray; }
	BMessenger TrayMessenger() const { return BMessenger(fTray); }

	// Builds a window as the tray view does and shows it.
	SettingsWindow Open(BRect frame = kTrayFrame)
	{
		return Show(new LWSettings(TrayMessenger(), frame, fSettings));
	}
	// Shows a window built by the test; it is closed with the harness.
	SettingsWindow Show(LWSettings* window)
	{
		window->Show();
		EXPECT_TRUE(platform::WaitForIdle());
		headless::WindowRef ref = headless::FindWindow(window);
		EXPECT_TRUE(ref.IsOpen());
		fWindows.emplace_back(window, ref);
		return fWindows.back();
	}

private:
	platform::ScopedVirtualClock fClock;
	std::shared_ptr<AppSettings> fSettings;
	BLooper* fLooper;
	TrayStandIn* fTray;
	std::vector<SettingsWindow> fWindows;
};

} // namespace settingswindow_test
