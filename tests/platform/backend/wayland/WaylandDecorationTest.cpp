// Title bars and borders on a compositor that draws them: a headless sway
// whose windows have sway's own borders, asked for by titled windows and
// refused by borderless ones, and the platform's own frame where sway is
// told to leave the decorations to the window.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <View.h>
#include <Window.h>
#include <platform/VirtualClock.h>
#include <platform/Wayland.h>

#include <interface/Backend.h>

#include "MissingTool.h"
#include "SwaySession.h"
#include "TestEnvironment.h"

using namespace std::chrono_literals;
using e2e::WaitUntil;
using waylandtest::SwaySession;
using waylandtest::Toplevel;

namespace {

// One compositor for the program, with sway's title bars on every window
// that asks for them.
class CompositorEnvironment : public testing::Environment {
public:
	void SetUp() override
	{
		if (!SwaySession::Missing().empty())
			return;
		fSway = std::make_unique<SwaySession>();
		if (!fSway->Start(1, "default_border normal\ndefault_floating_border normal\n")) {
			printf("sway did not start:\n%s\n", fSway->Log().c_str());
			fSway.reset();
			return;
		}
		fDisplay = std::make_unique<testsupport::ScopedEnv>("WAYLAND_DISPLAY", fSway->SocketPath());
		fX11 = std::make_unique<testsupport::ScopedEnv>("DISPLAY", std::nullopt);
		fBackend = std::make_unique<testsupport::ScopedEnv>("BPLATFORM_BACKEND", "wayland");
		platform::RegisterWaylandBackend();
	}

	static SwaySession* Sway() { return sEnvironment->fSway.get(); }

	static CompositorEnvironment* sEnvironment;

private:
	std::unique_ptr<SwaySession> fSway;
	std::unique_ptr<testsupport::ScopedEnv> fDisplay;
	std::unique_ptr<testsupport::ScopedEnv> fX11;
	std::unique_ptr<testsupport::ScopedEnv> fBackend;
};

CompositorEnvironment* CompositorEnvironment::sEnvironment = static_cast<CompositorEnvironment*>(
    testing::AddGlobalTestEnvironment(new CompositorEnvironment));

// Closes a window at the end of a test, if it is still there.
class Closer {
public:
	explicit Closer(BWindow* window) : fMessenger(window) {}
	~Closer()
	{
		BLooper* looper = nullptr;
		if (fMessenger.Target(&looper) != nullptr && looper != nullptr && fMessenger.LockTarget())
			looper->Quit();
	}

private:
	BMessenger fMessenger;
};

class WaylandDecorationTest : public testing::Test {
protected:
	void SetUp() override
	{
		std::string missing = SwaySession::Missing();
		if (!missing.empty())
			LW_MISSING_TOOL(missing + " is not installed (scripts/install-deps installs it)");
		ASSERT_NE(CompositorEnvironment::Sway(), nullptr) << "sway did not start";
		ASSERT_STREQ(platform::CurrentBackend().Name(), "wayland");
	}

	void TearDown() override
	{
		if (HasFailure())
			printf("sway said:\n%s\n", Sway().Log().c_str());
		EXPECT_TRUE(platform::WaitForIdle());
	}

	SwaySession& Sway() { return *CompositorEnvironment::Sway(); }

	// The toplevel titled `title` once `ready` holds for it.
	template <typename Ready>
	std::optional<Toplevel> WaitForToplevel(const std::string& title, Ready ready)
	{
		std::optional<Toplevel> found;
		WaitUntil([&] { return (found = Sway().Find(title)).has_value() && ready(*found); }, 20s);
		return found;
	}
};

TEST_F(WaylandDecorationTest, TitledWindowsAskForTheCompositorsBorderAndBorderlessOnesForNone)
{
	auto* titled =
	    new BWindow(BRect(100, 100, 299, 199), "Titled", B_TITLED_WINDOW, B_NOT_RESIZABLE);
	auto* borderless = new BWindow(BRect(100, 300, 199, 349), "Borderless", B_NO_BORDER_WINDOW_LOOK,
	    B_NORMAL_WINDOW_FEEL, B_NOT_RESIZABLE);
	Closer closeTitled(titled);
	Closer closeBorderless(borderless);
	titled->Show();
	borderless->Show();

	auto any = [](const Toplevel&) { return true; };
	std::optional<Toplevel> shown = WaitForToplevel("Titled", any);
	ASSERT_TRUE(shown.has_value());
	EXPECT_EQ(shown->border, "normal");
	// sway's border is around the window: the window keeps its own size.
	EXPECT_EQ(shown->width, 200);
	EXPECT_EQ(shown->height, 100);
	shown = WaitForToplevel("Borderless", any);
	ASSERT_TRUE(shown.has_value());
	EXPECT_EQ(shown->border, "csd");
	EXPECT_EQ(shown->width, 100);
	EXPECT_EQ(shown->height, 50);
}

} // namespace
