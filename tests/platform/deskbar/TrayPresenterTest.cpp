// The presenter's choice between the bus and the tray's other ways, with a
// stand-in watcher on a private dbus-daemon and the presenter served by the
// test itself: the watcher's list is what counts, an item it does not list
// is registered once more and then shown another way, and a watcher that
// answers late or lists an item after all never leaves it shown twice. The
// times the presenter gives the watcher's list are on the virtual clock;
// the bus's own call timeouts stay in real time.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <platform/VirtualClock.h>

#include "MissingTool.h"
#include "StandInWatcher.h"
#include "TrayPresenter.h"

namespace {

using namespace std::chrono_literals;
using platform::ScopedVirtualClock;
using platform::VirtualClock;
using platform::sni::ClickMenu;
using platform::sni::PresenterDelegate;
using platform::sni::TrayPresenter;
using testsupport::PrivateBus;
using testsupport::StandInWatcher;
using Listing = StandInWatcher::Listing;

// What the tray would do: every change of where the items show.
class Tray : public PresenterDelegate {
public:
	void ShownOnBus(bool shown, const std::string& why) override
	{
		fShown.push_back(shown);
		fWhy = why;
	}
	void ItemClicked(int32, uint32, ClickMenu, BPoint) override {}

	std::vector<bool> fShown;
	std::string fWhy;
};

class TrayPresenterTest : public testing::Test {
protected:
	void SetUp() override
	{
		if (access(PrivateBus::kDaemon, X_OK) != 0)
			LW_MISSING_TOOL("dbus-daemon is not installed (scripts/install-deps installs it)");
		ASSERT_TRUE(fDaemon.Start()) << "cannot start a private dbus-daemon";
	}

	void StartPresenter()
	{
		std::string why;
		fPresenter = TrayPresenter::Create(&fTray, fDaemon.Address(), &why);
		ASSERT_TRUE(fPresenter) << why;
	}

	// Serves the presenter and the watcher until the condition holds, in
	// a bounded real time; the virtual clock stands still meanwhile.
	bool Serve(const std::function<bool()>& condition, std::chrono::milliseconds bound = 10s)
	{
		auto end = std::chrono::steady_clock::now() + bound;
		for (;;) {
			if (fWatcher) {
				while (sd_bus_process(fWatcher->Get(), nullptr) > 0) {
				}
			}
			fPresenter->Dispatch();
			if (condition())
				return true;
			if (std::chrono::steady_clock::now() > end)
				return false;
			std::vector<pollfd> fds;
			fPresenter->PollFds(&fds);
			if (fWatcher)
				fds.push_back({sd_bus_get_fd(fWatcher->Get()),
				    static_cast<short>(sd_bus_get_events(fWatcher->Get())), 0});
			int wait = fPresenter->Timeout();
			poll(fds.data(), fds.size(), wait < 0 || wait > 10 ? 10 : wait);
		}
	}

	// Serves for a moment in which nothing is awaited: whatever was on its
	// way has come.
	void Settle()
	{
		Serve([] { return false; }, 300ms);
	}

	bool Shown(bool shown)
	{
		return Serve([&] { return !fTray.fShown.empty() && fTray.fShown.back() == shown; });
	}

	// Moves the virtual clock on and lets the presenter see it.
	void Later(bigtime_t delta)
	{
		VirtualClock::Advance(delta);
		Settle();
	}

	ScopedVirtualClock fClock{1000000};
	PrivateBus fDaemon;
	Tray fTray;
	std::unique_ptr<TrayPresenter> fPresenter;
	std::unique_ptr<StandInWatcher> fWatcher;
};

TEST_F(TrayPresenterTest, AnItemTheWatcherListsIsShownOnTheBusAfterOneRegistration)
{
	fWatcher = std::make_unique<StandInWatcher>(fDaemon.Address(), true);
	ASSERT_TRUE(fWatcher->Ok());
	ASSERT_NO_FATAL_FAILURE(StartPresenter());
	fPresenter->AddItem(1, "LWReplicant", "Lullaway");
	ASSERT_TRUE(Shown(true));
	Later(3 * TrayPresenter::kListedWithin);
	EXPECT_EQ(fWatcher->Registered().size(), 1u);
	EXPECT_EQ(fTray.fShown, std::vector<bool>{true});
}

// A watcher that takes the item and never lists it (as a panel that drops
// an item it could not read): registered once more after the bound, then
// shown another way, with why; and back on the bus when the watcher lists
// it after all.
TEST_F(TrayPresenterTest, AnItemNeverListedIsRegisteredOnceMoreThenShownAnotherWay)
{
	fWatcher = std::make_unique<StandInWatcher>(fDaemon.Address(), true, false, Listing::kNever);
	ASSERT_TRUE(fWatcher->Ok());
	ASSERT_NO_FATAL_FAILURE(StartPresenter());
	fPresenter->AddItem(1, "LWReplicant", "Lullaway");
	ASSERT_TRUE(Serve([&] { return fWatcher->Registered().size() == 1; }));
	Settle();
	EXPECT_TRUE(fTray.fShown.empty()) << "decided before the bound";

	Later(TrayPresenter::kListedWithin - 1);
	EXPECT_EQ(fWatcher->Registered().size(), 1u) << "registered again before the bound";
	Later(1);
	ASSERT_TRUE(Serve([&] { return fWatcher->Registered().size() == 2; }));
	Settle();
	EXPECT_TRUE(fTray.fShown.empty());

	Later(TrayPresenter::kListedWithin);
	EXPECT_EQ(fTray.fShown, std::vector<bool>{false});
	EXPECT_NE(fTray.fWhy.find("does not list \"Lullaway\""), std::string::npos) << fTray.fWhy;
	// No more registrations however long it waits.
	Later(10 * TrayPresenter::kListedWithin);
	EXPECT_EQ(fWatcher->Registered().size(), 2u);

	// The watcher lists it after all: back on the bus.
	fWatcher->AnswerLate();
	ASSERT_TRUE(Shown(true));
	EXPECT_EQ(fTray.fShown, (std::vector<bool>{false, true}));
}

// Listed, then dropped (the watcher's list changed): registered once more at
// the bound, and on the bus again once listed, never shown another way.
TEST_F(TrayPresenterTest, AnItemDroppedAfterItWasListedIsRegisteredAgain)
{
	fWatcher = std::make_unique<StandInWatcher>(fDaemon.Address(), true);
	ASSERT_TRUE(fWatcher->Ok());
	ASSERT_NO_FATAL_FAILURE(StartPresenter());
	fPresenter->AddItem(1, "LWReplicant", "Lullaway");
	ASSERT_TRUE(Shown(true));
	std::string item = fWatcher->Listed().at(0);
	fWatcher->Drop(item);
	Settle();
	Later(TrayPresenter::kListedWithin / 2);
	EXPECT_EQ(fWatcher->Registered().size(), 1u);
	Later(TrayPresenter::kListedWithin / 2);
	ASSERT_TRUE(Serve([&] { return fWatcher->Listed() == std::vector<std::string>{item}; }));
	Later(3 * TrayPresenter::kListedWithin);
	EXPECT_EQ(fWatcher->Registered().size(), 2u);
	EXPECT_TRUE(fTray.fShown.back());
	EXPECT_EQ(std::count(fTray.fShown.begin(), fTray.fShown.end(), false), 0);
}

// The watcher answers after the presenter gave up waiting (its second):
// the tray shows another way meanwhile, and once the watcher lists the
// item it shows on the bus alone.
TEST_F(TrayPresenterTest, AWatcherThatAnswersLateNeverLeavesTheItemShownTwice)
{
	fWatcher = std::make_unique<StandInWatcher>(fDaemon.Address(), true, true);
	ASSERT_TRUE(fWatcher->Ok());
	ASSERT_NO_FATAL_FAILURE(StartPresenter());
	fPresenter->AddItem(1, "LWReplicant", "Lullaway");
	// The call's own timeout is real time.
	ASSERT_TRUE(Shown(false)) << "the unanswered registration did not count as refused";
	fWatcher->AnswerLate();
	ASSERT_TRUE(Shown(true)) << "the item stays shown another way while the watcher lists it";
	Later(5 * TrayPresenter::kListedWithin);
	EXPECT_EQ(fTray.fShown, (std::vector<bool>{false, true}));
	EXPECT_TRUE(fPresenter->IsShownOnBus());
}

TEST_F(TrayPresenterTest, WatchersListItemsInTheirOwnWords)
{
	struct Case {
		const char* entry;
		bool names;
	};
	const Case cases[] = {
	    {":1.42", true},
	    {":1.42/StatusNotifierItem", true},
	    {":1.42@/StatusNotifierItem", true},
	    {":1.420", false},
	    {":1.4", false},
	    {"", false},
	    {"org.kde.StatusNotifierItem-1-1", false},
	};
	for (const Case& c : cases)
		EXPECT_EQ(TrayPresenter::Names(c.entry, ":1.42"), c.names) << c.entry;
	EXPECT_FALSE(TrayPresenter::Names(":1.42", ""));
}

} // namespace
