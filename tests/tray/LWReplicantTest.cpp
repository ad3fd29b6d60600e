/*
 * Drives the tray view through its life on the headless backend: archived from an inert view,
 * instantiated, put in a window, clicked and told to quit. The archive tests own the views they
 * make; the fixture's tests call Attach() and then reach the view through fWindow. Windows handle
 * input on their own threads, so a click or menu choice is followed by WaitForIdle() before its
 * effect is checked. Virtual time and a settings folder per test keep the expected values exact.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <string>

#include <AppDefs.h>
#include <Bitmap.h>
#include <InterfaceDefs.h>
#include <Message.h>
#include <PopUpMenu.h>
#include <Window.h>
#include <platform/Headless.h>
#include <platform/VirtualClock.h>

#include "LWReplicant.h"
#include "SettingsFile.h"
#include "TestEnvironment.h"

using platform::headless::WindowRef;

namespace {

// A tray window of our own holding a live tray view made from an archive,
// as the tray host does, with the settings in a folder of the test's.
class TrayViewTest : public testing::Test {
protected:
	// An empty path means that no folder could be made; a fatal failure here makes gtest skip the
	// test body, though TearDown() still runs.
	void SetUp() override { ASSERT_FALSE(fFolder.empty()); }

	void TearDown() override
	{
		if (fWindow) {
			fWindow.Messenger().SendMessage(B_QUIT_REQUESTED);
			platform::headless::WaitUntilClosed(fWindow);
		}
		// Whatever else a test leaves open is closed here, such as the two settings windows of
		// SettingsTwiceOpensTwoWindowsOnOneRecord.
		for (const WindowRef& window : platform::headless::Windows()) {
			window.Messenger().SendMessage(B_QUIT_REQUESTED);
			platform::headless::WaitUntilClosed(window);
		}
		platform::WaitForIdle();
	}

	// Makes the live view from the archive of an inert one and shows it in
	// a tray window.
	LWReplicant* Attach()
	{
		LWReplicant inert;
		BMessage archive;
		EXPECT_EQ(inert.Archive(&archive), B_OK);
		fView = static_cast<LWReplicant*>(LWReplicant::Instantiate(&archive));
		// EXPECT, since gtest's ASSERT macros return without a value and this method returns a
		// pointer.
		EXPECT_NE(fView, nullptr);
		auto* window = new BWindow(BRect(900, 740, 915, 755), "tray", B_NO_BORDER_WINDOW_LOOK,
		    B_FLOATING_ALL_WINDOW_FEEL, B_NOT_CLOSABLE);
		// The window owns the view from here on and deletes it with itself, so fView is good only
		// while the window exists.
		window->AddChild(fView);
		window->Show();
		platform::WaitForIdle();
		fWindow = platform::headless::FindWindow(window);
		return fView;
	}

	std::string SettingsPath() const { return fFolder + "/Lullaway"; }

	// Declaration order matters: fFolder copies the path of fTemp, and fConfig is set from
	// fFolder. Destruction runs backwards, so the variable is restored before the folder is
	// removed, and the clock goes last.
	platform::ScopedVirtualClock fClock;
	testsupport::TempDir fTemp{"tray-test"};
	const std::string fFolder = fTemp.Path();
	testsupport::ScopedEnv fConfig{"XDG_CONFIG_HOME", fFolder};
	LWReplicant* fView = nullptr;
	WindowRef fWindow;
};

int32 CountOpen(const char* title)
{
	int32 count = 0;
	for (const WindowRef& window : platform::headless::Windows())
		count += window.Title() == title;
	return count;
}

} // namespace

TEST(LWReplicantArchive, CarriesTheClassAndTheAddOnSignature)
{
	LWReplicant inert;
	EXPECT_STREQ(inert.Name(), "");
	EXPECT_EQ(inert.Frame(), BRect(0, 0, 15, 15));
	EXPECT_EQ(inert.Icon(), nullptr);
	EXPECT_EQ(inert.Settings(), nullptr);
	EXPECT_EQ(inert.PopUp(), nullptr);

	BMessage archive;
	ASSERT_EQ(inert.Archive(&archive), B_OK);
	EXPECT_TRUE(validate_instantiation(&archive, "LWReplicant"));
	EXPECT_STREQ(archive.GetString("add_on", ""), "application/x-vnd.korva-Lullaway");

	// A well-formed archive of another class: Instantiate() has to answer it with null, as it does
	// a null archive.
	BMessage other('arch');
	other.AddString("class", "BView");
	EXPECT_EQ(LWReplicant::Instantiate(&other), nullptr);
	EXPECT_EQ(LWReplicant::Instantiate(nullptr), nullptr);
}

TEST(LWReplicantArchive, ArchivesThatDifferInTheirViewFieldsGiveTheSameView)
{
	testsupport::TempDir folder("tray-archive");
	ASSERT_FALSE(folder.Path().empty());
	testsupport::ScopedEnv config("XDG_CONFIG_HOME", folder.Path());
	BMessage first;
	LWReplicant().Archive(&first);
	BMessage second;
	{
		// Frame, name, flags and colour all differ from the tray view's; only the class is
		// replaced, to pass the class check. A field that Instantiate() took over would show in
		// the loop below.
		BView other(BRect(10, 10, 99, 99), "someone", B_FOLLOW_ALL, B_NAVIGABLE);
		other.SetViewColor(1, 2, 3);
		other.Archive(&second);
		second.ReplaceString("class", "LWReplicant");
	}
	// No window ever takes these views, so the test has to delete them.
	std::unique_ptr<LWReplicant> a(static_cast<LWReplicant*>(LWReplicant::Instantiate(&first)));
	std::unique_ptr<LWReplicant> b(static_cast<LWReplicant*>(LWReplicant::Instantiate(&second)));
	ASSERT_TRUE(a && b);
	for (LWReplicant* view : {a.get(), b.get()}) {
		EXPECT_EQ(view->Frame(), BRect(0, 0, 15, 15));
		EXPECT_STREQ(view->Name(), "LWReplicant");
		EXPECT_EQ(view->Flags(), static_cast<uint32>(B_WILL_DRAW));
		EXPECT_EQ(
		    view->ViewColor(), tint_color(ui_color(B_MENU_BACKGROUND_COLOR), B_DARKEN_1_TINT));
		ASSERT_NE(view->Settings(), nullptr);
		EXPECT_TRUE(AppSettings::Get(view->Settings()->mpEnabled));
		ASSERT_NE(view->PopUp(), nullptr);
		// The separator counts as an item: Settings, separator, About, Quit.
		EXPECT_EQ(view->PopUp()->CountItems(), 4);
	}
}

TEST_F(TrayViewTest, DrawsTheIconOverTheViewColour)
{
	LWReplicant* view = Attach();
	ASSERT_TRUE(fWindow);
	platform::headless::Image image = fWindow.Pixels();
	ASSERT_EQ(image.Width(), 16);
	rgb_color background = view->ViewColor();
	auto same = [](rgb_color a, rgb_color b) {
		return a.red == b.red && a.green == b.green && a.blue == b.blue;
	};
	// The two rows below the 14-row icon, and a background pixel of it.
	for (int32 x = 0; x < 16; x++) {
		EXPECT_TRUE(same(image.PixelAt(x, 14), background)) << x;
		EXPECT_TRUE(same(image.PixelAt(x, 15), background)) << x;
	}
	EXPECT_TRUE(same(image.PixelAt(0, 0), background));
	// A propeller pixel and the stem show the picture.
	EXPECT_TRUE(same(image.PixelAt(1, 0), make_color(0, 0, 128)));
	EXPECT_TRUE(same(image.PixelAt(7, 1), make_color(0, 0, 0)));
}

TEST_F(TrayViewTest, PrimaryClickFlipsClickToggleAndOtherButtonsOpenTheMenu)
{
	LWReplicant* view = Attach();
	std::shared_ptr<AppSettings> settings = view->Settings();
	ASSERT_TRUE(AppSettings::Get(settings->clickToggle));
	fWindow.Click(BPoint(5, 5));
	platform::WaitForIdle();
	EXPECT_FALSE(AppSettings::Get(settings->clickToggle));
	fWindow.Click(BPoint(5, 5));
	platform::WaitForIdle();
	EXPECT_TRUE(AppSettings::Get(settings->clickToggle));

	// Primary together with secondary counts as a menu click, not as a toggle, so clickToggle
	// keeps the true that the second click gave it.
	fWindow.Click(BPoint(5, 5), B_PRIMARY_MOUSE_BUTTON | B_SECONDARY_MOUSE_BUTTON);
	platform::WaitForIdle();
	EXPECT_TRUE(AppSettings::Get(settings->clickToggle));
	EXPECT_EQ(platform::headless::MenuItems(),
	    (std::vector<BString>{"Settings...", "", "About", "Quit..."}));
	platform::headless::DismissMenu();
}

TEST_F(TrayViewTest, SettingsTwiceOpensTwoWindowsOnOneRecord)
{
	LWReplicant* view = Attach();
	// Holders that exist already are counted here, and a temporary copy made by Settings() would
	// be in both counts, so the difference comes from the two windows.
	const long holders = view->Settings().use_count();
	for (int i = 0; i < 2; i++) {
		fWindow.Click(BPoint(5, 5), B_SECONDARY_MOUSE_BUTTON);
		platform::WaitForIdle();
		ASSERT_EQ(platform::headless::ChooseMenuItem("Settings..."), B_OK);
		platform::WaitForIdle();
	}
	EXPECT_EQ(CountOpen("Lullaway Settings"), 2);
	// Both windows hold the view's own record.
	EXPECT_EQ(view->Settings().use_count(), holders + 2);
}

TEST_F(TrayViewTest, TicksGoOnWhileTheAboutBoxIsOpen)
{
	LWReplicant* view = Attach();
	fWindow.Click(BPoint(5, 5), B_SECONDARY_MOUSE_BUTTON);
	platform::WaitForIdle();
	ASSERT_EQ(platform::headless::ChooseMenuItem("About"), B_OK);
	platform::WaitForIdle();
	WindowRef about = platform::headless::FindWindow("about");
	ASSERT_TRUE(about);
	EXPECT_EQ(about.Choices(), (std::vector<BString>{"I Love BeOS!"}));
	// The micro pause is due after 600 seconds, so ten ticks leave 590. If the open box held up
	// the view's window, the count would lag behind.
	platform::VirtualClock::AdvanceSeconds(10);
	EXPECT_EQ(view->Scheduler()->MPRemaining(), 590);
	EXPECT_TRUE(about.IsOpen());
	EXPECT_EQ(platform::headless::AnswerAlert("about", 0), B_OK);
	EXPECT_TRUE(platform::headless::WaitUntilClosed(about));
}

TEST_F(TrayViewTest, QuitWritesTheSettingsFile)
{
	LWReplicant* view = Attach();
	struct stat info;
	ASSERT_NE(stat(SettingsPath().c_str(), &info), 0);
	fWindow.Click(BPoint(5, 5)); // clickToggle off, to be found in the file
	platform::WaitForIdle();
	fWindow.Click(BPoint(5, 5), B_SECONDARY_MOUSE_BUTTON);
	platform::WaitForIdle();
	ASSERT_EQ(platform::headless::ChooseMenuItem("Quit..."), B_OK);
	platform::WaitForIdle();
	ASSERT_EQ(stat(SettingsPath().c_str(), &info), 0);
	// Pins the size, so that a change in what is written shows even when Load() still accepts the
	// file.
	EXPECT_EQ(info.st_size, 76);
	// A record of its own, so that the value checked comes by way of the file and not from the
	// view's memory.
	AppSettings loaded;
	EXPECT_EQ(SettingsFile::Load(&loaded), B_OK);
	EXPECT_FALSE(AppSettings::Get(loaded.clickToggle));
	EXPECT_NE(view, nullptr);
}
