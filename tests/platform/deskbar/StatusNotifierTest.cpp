// The tray host's items on a session bus of the test's own (a private
// dbus-daemon), with a stand-in watcher and a stand-in panel written here:
// registration, every property, the icon, clicks, the dbusmenu menu, the
// watcher coming and going, and calls that are wrong.
#include <signal.h>
#include <systemd/sd-bus.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Deskbar.h>
#include <Entry.h>

#include "DeskbarTestSupport.h"
#include "Holders.h"
#include "MissingTool.h"
#include "StandInWatcher.h"

namespace {

using namespace std::chrono_literals;
using deskbar_test::ReadFile;
using deskbar_test::RunProgram;
using deskbar_test::ScopedEnv;
using platform::dbus::Message;
using platform::dbus::Slot;
using testsupport::Connection;
using testsupport::PrivateBus;
using testsupport::StandInWatcher;
using testsupport::Until;
using testsupport::WaitUntil;

const char* kHost = LW_DESKBAR_HOST;
const char* kFixture = LW_DESKBAR_FIXTURE;
const char* kOtherFixture = LW_DESKBAR_FIXTURE_OTHER;
// The fixture's program name, from its signature application/x-vnd.lw-test-fixture.
constexpr const char* kFixtureTitle = "Fixture";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";

using Image = testsupport::IconImage;

// What a panel does with an item: reads it, calls it, hears its signals.
class StandInPanel : public Connection {
public:
	explicit StandInPanel(const std::string& address) : Connection(address) {}

	void Follow(const std::string& item)
	{
		fItem = item;
		Slot icons;
		sd_bus_match_signal(Get(), icons.Put(), item.c_str(), "/StatusNotifierItem", kItemInterface,
		    "NewIcon", Count, &fNewIcons);
		fSlots.push_back(std::move(icons));
		Slot layouts;
		sd_bus_match_signal(Get(), layouts.Put(), item.c_str(), "/MenuBar", kMenuInterface,
		    "LayoutUpdated", Count, &fLayoutUpdates);
		fSlots.push_back(std::move(layouts));
	}

	int NewIcons() const { return fNewIcons; }
	int LayoutUpdates() const { return fLayoutUpdates; }

	std::string String(const char* property, std::string* error = nullptr)
	{
		sd_bus_error failure = SD_BUS_ERROR_NULL;
		char* value = nullptr;
		int result = sd_bus_get_property_string(Get(), fItem.c_str(), "/StatusNotifierItem",
		    kItemInterface, property, &failure, &value);
		if (error != nullptr)
			*error = failure.name != nullptr ? failure.name : "";
		sd_bus_error_free(&failure);
		std::string text = result >= 0 && value != nullptr ? value : "<error>";
		free(value);
		return text;
	}

	// A property's value read as `type`; false when it is not of that type.
	template <typename T>
	bool Trivial(const char* path, const char* interface, const char* property, char type, T* out)
	{
		sd_bus_error failure = SD_BUS_ERROR_NULL;
		int result = sd_bus_get_property_trivial(
		    Get(), fItem.c_str(), path, interface, property, &failure, type, out);
		sd_bus_error_free(&failure);
		return result >= 0;
	}

	std::string Type(const char* path, const char* interface, const char* property)
	{
		sd_bus_error failure = SD_BUS_ERROR_NULL;
		Message reply;
		std::string type = "<error>";
		if (sd_bus_call_method(Get(), fItem.c_str(), path, "org.freedesktop.DBus.Properties", "Get",
		        &failure, reply.Put(), "ss", interface, property) >= 0) {
			const char* contents = nullptr;
			if (sd_bus_message_peek_type(reply.Get(), nullptr, &contents) >= 0 &&
			    contents != nullptr)
				type = contents;
		}
		sd_bus_error_free(&failure);
		return type;
	}

	std::vector<Image> IconPixmap() { return testsupport::ReadIconPixmaps(Get(), fItem); }

	// Calls a method; "" when it answered, else the error's name.
	std::string Call(
	    const char* path, const char* interface, const char* method, const char* types, ...)
	{
		Message call;
		sd_bus_message_new_method_call(Get(), call.Put(), fItem.c_str(), path, interface, method);
		va_list arguments;
		va_start(arguments, types);
		sd_bus_message_appendv(call.Get(), types, arguments);
		va_end(arguments);
		sd_bus_error failure = SD_BUS_ERROR_NULL;
		Message reply;
		int result = sd_bus_call(Get(), call.Get(), 5000000, &failure, reply.Put());
		std::string error = result >= 0 ? "" : (failure.name != nullptr ? failure.name : "?");
		sd_bus_error_free(&failure);
		return error;
	}

	using Node = testsupport::MenuNode;

	// GetLayout(0, -1, []): the revision and the tree.
	bool Layout(uint32* revision, Node* root)
	{
		return testsupport::ReadMenuLayout(Get(), fItem, "/MenuBar", revision, root);
	}

private:
	static int Count(sd_bus_message*, void* data, sd_bus_error*)
	{
		(*static_cast<int*>(data))++;
		return 0;
	}

	std::string fItem;
	int fNewIcons = 0;
	int fLayoutUpdates = 0;
	std::vector<Slot> fSlots;
};

class StatusNotifierTest : public deskbar_test::HostSandbox {
protected:
	void SetUp() override
	{
		if (access(PrivateBus::kDaemon, X_OK) != 0)
			LW_MISSING_TOOL("dbus-daemon is not installed (scripts/install-deps installs it)");
		ASSERT_NO_FATAL_FAILURE(SetUpSandbox(kHost));
		ASSERT_TRUE(fBus.Start()) << "cannot start a private dbus-daemon";
		fEnv.emplace_back(std::make_unique<ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", fBus.Address()));
	}

	void TearDown() override
	{
		if (fHost > 0) {
			kill(fHost, SIGTERM);
			WaitUntil([&] { return waitpid(fHost, nullptr, WNOHANG) == fHost; });
		}
		TearDownSandbox();
	}

	std::string Marker(const char* item, const char* what) const
	{
		return ReadFile(fMarkers + "/" + item + "." + what);
	}

	static int Lines(const std::string& text, const std::string& line)
	{
		int count = 0;
		for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
			count++;
		return count;
	}

	// Adds the fixture item and learns the host's pid.
	void AddItem(const char* path = kFixture, const char* name = "FixtureItem")
	{
		entry_ref ref(path);
		ASSERT_EQ(BDeskbar().AddItem(&ref), B_OK);
		ASSERT_TRUE(WaitUntil([&] { return !Marker(name, "attached").empty(); }));
		fHost = atoi(Marker(name, "attached").c_str() + 4);
	}

	// Adds the fixture item and waits for the watcher to have it registered.
	void AddItemSeenBy(StandInWatcher& watcher)
	{
		ASSERT_TRUE(watcher.Ok());
		ASSERT_NO_FATAL_FAILURE(AddItem());
		ASSERT_TRUE(Until({&watcher}, [&] { return !watcher.Registered().empty(); })) << Log();
		fItem = watcher.Registered()[0];
	}

	// The bus name the first item registered with.
	std::string ItemName() const { return fItem; }

	// The well-known names on the bus that look like an item's.
	static std::vector<std::string> ItemLikeNames(sd_bus* bus)
	{
		std::vector<std::string> found;
		char** names = nullptr;
		if (sd_bus_list_names(bus, &names, nullptr) < 0)
			return {"<error>"};
		for (char** at = names; at != nullptr && *at != nullptr; at++) {
			if (strncmp(*at, "org.kde.StatusNotifierItem", 26) == 0)
				found.push_back(*at);
			free(*at);
		}
		free(names);
		return found;
	}

	std::string Log() const { return ReadFile(fLog); }

	PrivateBus fBus;
	pid_t fHost = -1;
	std::string fItem;
};

TEST_F(StatusNotifierTest, AnItemRegistersUnderItsOwnNameWithEveryPropertyOfItsType)
{
	StandInWatcher watcher(fBus.Address(), true);
	ASSERT_NO_FATAL_FAILURE(AddItemSeenBy(watcher));
	ASSERT_TRUE(Until({&watcher}, [&] {
		return Log().find("as StatusNotifierItems") != std::string::npos;
	})) << Log();
	// The item goes by the unique name of the connection that registered
	// it, once, and by no well-known name: a panel that also watches such a
	// name may forget the item when it first hears of that name's owner.
	EXPECT_EQ(watcher.Registered().size(), 1u);
	EXPECT_EQ(ItemName(), watcher.Senders().at(0));
	EXPECT_EQ(ItemName()[0], ':');
	StandInPanel panel(fBus.Address());
	EXPECT_EQ(ItemLikeNames(panel.Get()), std::vector<std::string>{});
	panel.Follow(ItemName());

	struct Expected {
		const char* property;
		const char* type;
		std::string value; // for strings
	};
	const Expected strings[] = {
	    {"Category", "s", "ApplicationStatus"},
	    {"Id", "s", "FixtureItem"},
	    {"Title", "s", kFixtureTitle},
	    {"Status", "s", "Active"},
	    {"IconName", "s", ""},
	};
	for (const Expected& expected : strings) {
		EXPECT_EQ(
		    panel.Type("/StatusNotifierItem", kItemInterface, expected.property), expected.type)
		    << expected.property;
		EXPECT_EQ(panel.String(expected.property), expected.value) << expected.property;
	}
	const std::pair<const char*, const char*> types[] = {{"WindowId", "i"}, {"ItemIsMenu", "b"},
	    {"Menu", "o"}, {"IconPixmap", "a(iiay)"}, {"ToolTip", "(sa(iiay)ss)"}};
	for (const auto& [property, type] : types)
		EXPECT_EQ(panel.Type("/StatusNotifierItem", kItemInterface, property), type) << property;
	// GetAll, as a panel reads an item once into its cache: every property
	// in one answer (one that cannot be read would fail the whole call).
	std::vector<std::string> all;
	Message every;
	ASSERT_GE(
	    sd_bus_call_method(panel.Get(), ItemName().c_str(), "/StatusNotifierItem",
	        "org.freedesktop.DBus.Properties", "GetAll", nullptr, every.Put(), "s", kItemInterface),
	    0);
	ASSERT_GT(sd_bus_message_enter_container(every.Get(), 'a', "{sv}"), 0);
	while (sd_bus_message_enter_container(every.Get(), 'e', "sv") > 0) {
		const char* name = nullptr;
		sd_bus_message_read(every.Get(), "s", &name);
		all.push_back(name);
		sd_bus_message_skip(every.Get(), "v");
		sd_bus_message_exit_container(every.Get());
	}
	std::sort(all.begin(), all.end());
	EXPECT_EQ(all,
	    (std::vector<std::string>{"AttentionIconName", "AttentionIconPixmap", "AttentionMovieName",
	        "Category", "IconName", "IconPixmap", "IconThemePath", "Id", "ItemIsMenu", "Menu",
	        "OverlayIconName", "OverlayIconPixmap", "Status", "Title", "ToolTip", "WindowId"}));
	int32 window = -1;
	EXPECT_TRUE(panel.Trivial("/StatusNotifierItem", kItemInterface, "WindowId", 'i', &window));
	EXPECT_EQ(window, 0);
	int isMenu = 1;
	EXPECT_TRUE(panel.Trivial("/StatusNotifierItem", kItemInterface, "ItemIsMenu", 'b', &isMenu));
	EXPECT_EQ(isMenu, 0);
	uint32 version = 0;
	EXPECT_TRUE(panel.Trivial("/MenuBar", kMenuInterface, "Version", 'u', &version));
	EXPECT_EQ(version, 3u);
	EXPECT_EQ(panel.Type("/MenuBar", kMenuInterface, "TextDirection"), "s");
	EXPECT_EQ(panel.Type("/MenuBar", kMenuInterface, "Status"), "s");

	// The tool tip: no icon, the program's name as its title.
	sd_bus_error failure = SD_BUS_ERROR_NULL;
	Message reply;
	ASSERT_GE(sd_bus_get_property(panel.Get(), ItemName().c_str(), "/StatusNotifierItem",
	              kItemInterface, "ToolTip", &failure, reply.Put(), "(sa(iiay)ss)"),
	    0);
	const char* icon = nullptr;
	const char* title = nullptr;
	const char* text = nullptr;
	sd_bus_message_enter_container(reply.Get(), 'r', "sa(iiay)ss");
	sd_bus_message_read(reply.Get(), "s", &icon);
	sd_bus_message_skip(reply.Get(), "a(iiay)");
	sd_bus_message_read(reply.Get(), "ss", &title, &text);
	EXPECT_STREQ(title, kFixtureTitle);
	sd_bus_error_free(&failure);
	ASSERT_GE(sd_bus_get_property(panel.Get(), ItemName().c_str(), "/StatusNotifierItem",
	              kItemInterface, "Menu", &failure, reply.Put(), "o"),
	    0);
	const char* menu = nullptr;
	sd_bus_message_read(reply.Get(), "o", &menu);
	EXPECT_STREQ(menu, "/MenuBar");

	// The icon: 16 pixels, and 22, 24, 32 and 48 from them by whole
	// factors (22 and 24 the 16 with a margin); the border the view leaves
	// at its view colour is transparent, the square opaque blue.
	std::vector<Image> images;
	ASSERT_TRUE(WaitUntil([&] {
		images = panel.IconPixmap();
		return !images.empty();
	}));
	ASSERT_EQ(images.size(), 5u);
	const int32 sides[] = {16, 22, 24, 32, 48};
	for (size_t i = 0; i < images.size(); i++) {
		const Image& image = images[i];
		int32 scale = sides[i] / 16;
		int32 m = (sides[i] - 16 * scale) / 2;
		EXPECT_EQ(image.width, sides[i]);
		EXPECT_EQ(image.height, sides[i]);
		ASSERT_EQ(image.bytes.size(), static_cast<size_t>(image.width * image.height * 4));
		EXPECT_EQ(image.At(0, 0), (std::vector<uint8>{0, 0, 0, 0}));
		EXPECT_EQ(image.At(m + 2 * scale - 1, m + 8 * scale), (std::vector<uint8>{0, 0, 0, 0}));
		EXPECT_EQ(image.At(m + 2 * scale, m + 2 * scale), (std::vector<uint8>{255, 0, 102, 204}));
		EXPECT_EQ(image.At(m + 14 * scale - 1, m + 14 * scale - 1),
		    (std::vector<uint8>{255, 0, 102, 204}));
		EXPECT_EQ(image.At(m + 14 * scale, m + 8 * scale), (std::vector<uint8>{0, 0, 0, 0}));
	}
}

TEST_F(StatusNotifierTest, ClicksReachTheViewAndNewIconComesOnlyWhenThePixelsChange)
{
	StandInWatcher watcher(fBus.Address(), true);
	ASSERT_NO_FATAL_FAILURE(AddItemSeenBy(watcher));
	StandInPanel panel(fBus.Address());
	panel.Follow(ItemName());
	// The view's first drawing may land after the panel began to follow
	// (a slow machine, a sanitizer): its NewIcon is not a click's. Counting
	// starts once the blue square shows and every signal before it is read.
	const std::vector<uint8> blue{255, 0, 102, 204};
	ASSERT_TRUE(WaitUntil([&] {
		std::vector<Image> shown = panel.IconPixmap();
		return !shown.empty() && shown[0].At(8, 8) == blue;
	}));
	// The capture of the menu for the panel was a secondary click too.
	ASSERT_TRUE(WaitUntil([&] { return Lines(Marker("FixtureItem", "mouse"), "buttons 2") >= 1; }));
	int secondary = Lines(Marker("FixtureItem", "mouse"), "buttons 2");
	Until({&panel}, [] { return true; });
	const int drawn = panel.NewIcons();

	// Activate: a primary click; the square turns orange.
	EXPECT_EQ(panel.Call("/StatusNotifierItem", kItemInterface, "Activate", "ii", 10, 10), "");
	ASSERT_TRUE(Until({&panel}, [&] { return panel.NewIcons() == drawn + 1; })) << Log();
	EXPECT_EQ(Lines(Marker("FixtureItem", "mouse"), "buttons 1"), 1);
	std::vector<Image> images = panel.IconPixmap();
	ASSERT_FALSE(images.empty());
	EXPECT_EQ(images[0].At(8, 8), (std::vector<uint8>{255, 255, 128, 0}));

	// SecondaryActivate: a tertiary click, which redraws the same pixels:
	// no NewIcon. The next primary click's NewIcon comes after any the
	// redraw would have sent, so the count shows it.
	EXPECT_EQ(
	    panel.Call("/StatusNotifierItem", kItemInterface, "SecondaryActivate", "ii", 10, 10), "");
	EXPECT_TRUE(WaitUntil([&] { return Lines(Marker("FixtureItem", "mouse"), "buttons 4") == 1; }));
	EXPECT_EQ(panel.Call("/StatusNotifierItem", kItemInterface, "Activate", "ii", 0, 0), "");
	ASSERT_TRUE(
	    Until({&panel}, [&] { return Lines(Marker("FixtureItem", "mouse"), "buttons 1") == 2; }));
	ASSERT_TRUE(Until({&panel}, [&] { return panel.NewIcons() >= drawn + 2; })) << Log();
	EXPECT_EQ(panel.NewIcons(), drawn + 2);
	images = panel.IconPixmap();
	ASSERT_FALSE(images.empty());
	EXPECT_EQ(images[0].At(8, 8), blue);

	// ContextMenu: a secondary click, whose menu the view opens; Scroll:
	// nothing at all.
	EXPECT_EQ(panel.Call("/StatusNotifierItem", kItemInterface, "ContextMenu", "ii", 300, 200), "");
	EXPECT_TRUE(WaitUntil(
	    [&] { return Lines(Marker("FixtureItem", "mouse"), "buttons 2") == secondary + 1; }));
	EXPECT_EQ(panel.Call("/StatusNotifierItem", kItemInterface, "Scroll", "is", 3, "vertical"), "");
	EXPECT_EQ(panel.Call("/StatusNotifierItem", kItemInterface, "Activate", "ii", 1, 1), "");
	EXPECT_TRUE(WaitUntil([&] { return Lines(Marker("FixtureItem", "mouse"), "buttons 1") == 3; }));
	EXPECT_EQ(Lines(Marker("FixtureItem", "mouse"), "buttons"), secondary + 1 + 3 + 1);
}

TEST_F(StatusNotifierTest, TheMenuIsExportedAndAClickedItemDoesWhatItDoes)
{
	StandInWatcher watcher(fBus.Address(), true);
	ASSERT_NO_FATAL_FAILURE(AddItemSeenBy(watcher));
	StandInPanel panel(fBus.Address());
	panel.Follow(ItemName());

	// As a panel opens the menu: AboutToShow, then the layout.
	EXPECT_EQ(panel.Call("/MenuBar", kMenuInterface, "AboutToShow", "i", 0), "");
	uint32 revision = 0;
	StandInPanel::Node root;
	ASSERT_TRUE(panel.Layout(&revision, &root));
	EXPECT_EQ(root.id, 0);
	ASSERT_EQ(root.children.size(), 4u);
	const char* labels[] = {"Settings...", "", "About", "Quit..."};
	for (size_t i = 0; i < 4; i++) {
		const StandInPanel::Node& node = root.children[i];
		EXPECT_EQ(node.id, static_cast<int32>(i + 1));
		EXPECT_EQ(node.label, labels[i]);
		EXPECT_EQ(node.type, i == 1 ? "separator" : "");
		if (i != 1) {
			EXPECT_TRUE(node.hasEnabled && node.enabled) << node.label;
		}
	}
	// The same menu again: the same revision.
	uint32 again = 0;
	StandInPanel::Node same;
	EXPECT_EQ(panel.Call("/MenuBar", kMenuInterface, "AboutToShow", "i", 0), "");
	ASSERT_TRUE(panel.Layout(&again, &same));
	EXPECT_EQ(again, revision);

	// The group forms: properties of the ids that exist, and the ids that
	// do not as errors.
	Message reply;
	ASSERT_GE(sd_bus_call_method(panel.Get(), ItemName().c_str(), "/MenuBar", kMenuInterface,
	              "GetGroupProperties", nullptr, reply.Put(), "aias", 3, 1, 3, 99, 1, "label"),
	    0);
	std::vector<std::pair<int32, std::string>> properties;
	sd_bus_message_enter_container(reply.Get(), 'a', "(ia{sv})");
	while (sd_bus_message_enter_container(reply.Get(), 'r', "ia{sv}") > 0) {
		int32 id = 0;
		sd_bus_message_read(reply.Get(), "i", &id);
		sd_bus_message_enter_container(reply.Get(), 'a', "{sv}");
		while (sd_bus_message_enter_container(reply.Get(), 'e', "sv") > 0) {
			const char* name = nullptr;
			const char* value = nullptr;
			sd_bus_message_read(reply.Get(), "s", &name);
			sd_bus_message_read(reply.Get(), "v", "s", &value);
			properties.push_back({id, std::string(name) + "=" + value});
			sd_bus_message_exit_container(reply.Get());
		}
		sd_bus_message_exit_container(reply.Get());
		sd_bus_message_exit_container(reply.Get());
	}
	EXPECT_EQ(properties,
	    (std::vector<std::pair<int32, std::string>>{{1, "label=Settings..."}, {3, "label=About"}}));
	ASSERT_GE(sd_bus_call_method(panel.Get(), ItemName().c_str(), "/MenuBar", kMenuInterface,
	              "AboutToShowGroup", nullptr, reply.Put(), "ai", 2, 0, 99),
	    0);
	const void* updates = nullptr;
	const void* errors = nullptr;
	size_t updateBytes = 1;
	size_t errorBytes = 0;
	sd_bus_message_read_array(reply.Get(), 'i', &updates, &updateBytes);
	sd_bus_message_read_array(reply.Get(), 'i', &errors, &errorBytes);
	EXPECT_EQ(updateBytes, 0u) << "the menu did not change";
	ASSERT_EQ(errorBytes, sizeof(int32));
	EXPECT_EQ(*static_cast<const int32*>(errors), 99);

	// Whether the first look at the menu announced a layout depends on
	// when the host first saw the view's menu; every signal sent before the
	// last answer is read here, so that the count below is the change's.
	ASSERT_TRUE(Until({&panel}, [] { return true; }));
	int heard = panel.LayoutUpdates();
	EXPECT_LE(heard, 1);

	// A click on an item sends its message; hovering and the separator do
	// nothing.
	EXPECT_EQ(panel.Call("/MenuBar", kMenuInterface, "Event", "isvu", 3, "hovered", "i", 0, 0), "");
	EXPECT_EQ(panel.Call("/MenuBar", kMenuInterface, "Event", "isvu", 2, "clicked", "i", 0, 0), "");
	EXPECT_EQ(panel.Call("/MenuBar", kMenuInterface, "Event", "isvu", 1, "clicked", "i", 0, 0), "");
	EXPECT_TRUE(WaitUntil([&] { return Marker("FixtureItem", "chosen") == "Settings...\n"; }))
	    << Marker("FixtureItem", "chosen");
	// "Settings..." marked "About": the menu changed, the panel hears so
	// and sees the mark.
	int needUpdate = 0;
	Message shown;
	ASSERT_GE(sd_bus_call_method(panel.Get(), ItemName().c_str(), "/MenuBar", kMenuInterface,
	              "AboutToShow", nullptr, shown.Put(), "i", 0),
	    0);
	sd_bus_message_read(shown.Get(), "b", &needUpdate);
	EXPECT_TRUE(needUpdate);
	EXPECT_TRUE(Until({&panel}, [&] { return panel.LayoutUpdates() == heard + 1; }));
	uint32 changed = 0;
	StandInPanel::Node marked;
	ASSERT_TRUE(panel.Layout(&changed, &marked));
	EXPECT_GT(changed, revision);
	ASSERT_EQ(marked.children.size(), 4u);
	EXPECT_EQ(marked.children[2].toggleState, 1);
	EXPECT_EQ(marked.children[0].toggleState, -1) << "only the marked item has a mark";
	EXPECT_EQ(
	    panel.Call("/MenuBar", kMenuInterface, "EventGroup", "a(isvu)", 1, 3, "clicked", "i", 0, 0),
	    "");
	EXPECT_TRUE(WaitUntil([&] {
		return Marker("FixtureItem", "chosen") == "Settings...\nAbout\n";
	})) << Marker("FixtureItem", "chosen");

	// "Quit..." takes the item away, its bus name with it, and the host
	// leaves.
	EXPECT_EQ(panel.Call("/MenuBar", kMenuInterface, "Event", "isvu", 4, "clicked", "i", 0, 0), "");
	EXPECT_TRUE(WaitUntil([&] { return Marker("FixtureItem", "removed") == "0"; }));
	EXPECT_TRUE(WaitUntil(
	    [&] { return sd_bus_get_name_creds(panel.Get(), ItemName().c_str(), 0, nullptr) < 0; }));
	EXPECT_TRUE(WaitUntil([&] { return waitpid(fHost, nullptr, WNOHANG) == fHost; }));
	fHost = -1;
}

TEST_F(StatusNotifierTest, WrongCallsGetErrorsAndTheItemGoesOn)
{
	StandInWatcher watcher(fBus.Address(), true);
	ASSERT_NO_FATAL_FAILURE(AddItemSeenBy(watcher));
	StandInPanel panel(fBus.Address());
	panel.Follow(ItemName());

	const char* item = "/StatusNotifierItem";
	const char* menu = "/MenuBar";
	std::vector<std::pair<const char*, std::string>> errors = {
	    {"Activate with a string", panel.Call(item, kItemInterface, "Activate", "s", "here")},
	    {"ContextMenu with one number", panel.Call(item, kItemInterface, "ContextMenu", "i", 1)},
	    {"Scroll with two numbers", panel.Call(item, kItemInterface, "Scroll", "ii", 1, 2)},
	    {"an unknown method", panel.Call(item, kItemInterface, "Explode", "")},
	    {"GetLayout of no item", panel.Call(menu, kMenuInterface, "GetLayout", "iias", 99, -1, 0)},
	    {"GetLayout with a string", panel.Call(menu, kMenuInterface, "GetLayout", "s", "x")},
	    {"Event on no item",
	        panel.Call(menu, kMenuInterface, "Event", "isvu", 99, "clicked", "i", 0, 0)},
	    {"Event on the root",
	        panel.Call(menu, kMenuInterface, "Event", "isvu", 0, "clicked", "i", 0, 0)},
	    {"GetProperty of no item",
	        panel.Call(menu, kMenuInterface, "GetProperty", "is", 99, "label")},
	    {"GetProperty unknown", panel.Call(menu, kMenuInterface, "GetProperty", "is", 1, "colour")},
	    {"AboutToShow of no item", panel.Call(menu, kMenuInterface, "AboutToShow", "i", -5)},
	};
	for (const auto& [what, error] : errors)
		EXPECT_NE(error, "") << what << " was answered as if right";
	EXPECT_EQ(panel.Call(menu, kMenuInterface, "GetProperty", "is", 1, "label"), "");
	EXPECT_EQ(panel.String("Id"), "FixtureItem");
	EXPECT_TRUE(BDeskbar().HasItem("FixtureItem"));
	EXPECT_EQ(Lines(Marker("FixtureItem", "mouse"), "buttons 1"), 0);
	EXPECT_EQ(Marker("FixtureItem", "chosen"), "");
}

// Many calls at once, more than the host handles in one turn of its loop:
// every one is answered, none waits for some later input.
TEST_F(StatusNotifierTest, AFloodOfCallsIsAnsweredInFull)
{
	StandInWatcher watcher(fBus.Address(), true);
	ASSERT_NO_FATAL_FAILURE(AddItemSeenBy(watcher));
	StandInPanel panel(fBus.Address());
	panel.Follow(ItemName());
	constexpr int kCalls = 500;
	int answered = 0;
	auto count = [](sd_bus_message*, void* data, sd_bus_error*) {
		(*static_cast<int*>(data))++;
		return 0;
	};
	for (int i = 0; i < kCalls; i++) {
		ASSERT_GE(sd_bus_call_method_async(panel.Get(), nullptr, ItemName().c_str(),
		              "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Scroll", count,
		              &answered, "is", 1, "vertical"),
		    0);
	}
	EXPECT_TRUE(Until(
	    {&panel}, [&] { return answered == kCalls; }, 20s))
	    << answered << " of " << kCalls << " answered";
	EXPECT_EQ(panel.String("Status"), "Active");
}

TEST_F(StatusNotifierTest, AWatcherThatGoesAndComesBackIsRegisteredWithAgain)
{
	auto watcher = std::make_unique<StandInWatcher>(fBus.Address(), true);
	ASSERT_NO_FATAL_FAILURE(AddItemSeenBy(*watcher));
	ASSERT_TRUE(Until({watcher.get()}, [&] { return Lines(Log(), "as StatusNotifierItems") == 1; }))
	    << Log();

	// Gone: the tray shows in its own window (headless: the offscreen one).
	watcher.reset();
	ASSERT_TRUE(WaitUntil([&] { return Lines(Log(), "or its own window") == 1; })) << Log();
	// Back, as a new process of the panel: registered with again.
	watcher = std::make_unique<StandInWatcher>(fBus.Address(), true);
	ASSERT_TRUE(watcher->Ok());
	ASSERT_TRUE(Until({watcher.get()}, [&] { return !watcher->Registered().empty(); })) << Log();
	EXPECT_EQ(watcher->Registered(), std::vector<std::string>{ItemName()});
	EXPECT_TRUE(Until({watcher.get()}, [&] { return Lines(Log(), "as StatusNotifierItems") == 2; }))
	    << Log();

	// A second item is offered under a name of its own.
	ASSERT_NO_FATAL_FAILURE(AddItem(kOtherFixture, "OtherItem"));
	ASSERT_TRUE(Until({watcher.get()}, [&] { return watcher->Registered().size() == 2; })) << Log();
	EXPECT_NE(watcher->Registered().back(), ItemName());
	EXPECT_EQ(watcher->Registered().back(), watcher->Senders().back());
}

TEST_F(StatusNotifierTest, AWatcherWithoutAHostIsNotUsedUntilAHostArrives)
{
	StandInWatcher watcher(fBus.Address(), false);
	ASSERT_TRUE(watcher.Ok());
	ASSERT_NO_FATAL_FAILURE(AddItem());
	ASSERT_TRUE(Until({&watcher}, [&] { return Lines(Log(), "or its own window") == 1; })) << Log();
	EXPECT_TRUE(watcher.Registered().empty());
	watcher.HostArrives();
	ASSERT_TRUE(Until({&watcher}, [&] { return !watcher.Registered().empty(); })) << Log();
	EXPECT_TRUE(Until({&watcher}, [&] { return Lines(Log(), "as StatusNotifierItems") == 1; }))
	    << Log();
}

TEST_F(StatusNotifierTest, ASilentWatcherStallsNeitherTheTicksNorTheRequests)
{
	StandInWatcher watcher(fBus.Address(), true, true);
	ASSERT_NO_FATAL_FAILURE(AddItemSeenBy(watcher));
	// Its answer never comes: the tray shows another way, and meanwhile
	// the item ticks and the host answers.
	int32 ticks = atoi(Marker("FixtureItem", "ticks").c_str());
	EXPECT_TRUE(BDeskbar().HasItem("FixtureItem"));
	EXPECT_TRUE(
	    WaitUntil([&] { return atoi(Marker("FixtureItem", "ticks").c_str()) > ticks + 5; }));
	ASSERT_TRUE(Until({&watcher}, [&] { return Lines(Log(), "or its own window") == 1; })) << Log();
	EXPECT_EQ(Lines(Log(), "as StatusNotifierItems"), 0);
}

// A bus that takes the connection but never answers (its daemon stopped):
// the tray shows another way within the bound, and the item ticks and the
// host answers all the while.
TEST_F(StatusNotifierTest, ABusThatNeverAnswersStallsNothing)
{
	ASSERT_EQ(kill(fBus.Pid(), SIGSTOP), 0);
	struct Resume {
		pid_t pid;
		~Resume() { kill(pid, SIGCONT); }
	} resume{fBus.Pid()};
	ASSERT_NO_FATAL_FAILURE(AddItem());
	EXPECT_TRUE(BDeskbar().HasItem("FixtureItem"));
	EXPECT_TRUE(WaitUntil([&] { return atoi(Marker("FixtureItem", "ticks").c_str()) > 5; }));
	EXPECT_TRUE(WaitUntil([&] { return Lines(Log(), "or its own window") == 1; })) << Log();
	EXPECT_EQ(Lines(Log(), "as StatusNotifierItems"), 0);
}

TEST_F(StatusNotifierTest, WithoutASessionBusTheTrayShowsAsBeforeAndSaysSoOnce)
{
	ScopedEnv noBus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
	ASSERT_NO_FATAL_FAILURE(AddItem());
	EXPECT_TRUE(WaitUntil([&] { return atoi(Marker("FixtureItem", "ticks").c_str()) > 2; }));
	EXPECT_TRUE(BDeskbar().HasItem("FixtureItem"));
	EXPECT_EQ(Lines(Log(), "no session bus"), 1) << Log();
	EXPECT_EQ(Lines(Log(), "\n"), 1) << Log();
}

} // namespace
