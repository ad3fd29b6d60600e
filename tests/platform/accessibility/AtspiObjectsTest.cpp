// The windows' trees as accessibility objects on a private dbus-daemon,
// asked by a client of the test's: each object answers through the
// interfaces it has, and an object that is not there, or has gone with
// its window, is told as org.freedesktop.DBus.Error.UnknownObject, also
// by the handlers themselves when sd-bus does not sort the calls out first.
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdarg>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AtspiInterfaces.h"
#include "AtspiObjects.h"
#include "Bus.h"
#include "Holders.h"
#include "PrivateBusTest.h"
#include "StandInWatcher.h"

namespace {

using platform::accessibility::AtspiObjects;
using platform::accessibility::kRoleFrame;
using platform::accessibility::kRolePushButton;
using platform::accessibility::kRoleText;
using platform::accessibility::Node;
using platform::accessibility::WindowTree;
using platform::dbus::Message;

constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
constexpr const char* kComponent = "org.a11y.atspi.Component";
constexpr const char* kText = "org.a11y.atspi.Text";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
constexpr const char* kUnknownObject = "org.freedesktop.DBus.Error.UnknownObject";
constexpr const char* kRoot = "/org/a11y/atspi/accessible/root";
constexpr const char* kWindow = "/org/a11y/atspi/accessible/1";
constexpr const char* kButton = "/org/a11y/atspi/accessible/2";
constexpr const char* kField = "/org/a11y/atspi/accessible/3";
constexpr int32 kWindowToken = 7;

// A window at (100, 50) with a button and a text field.
std::shared_ptr<WindowTree> MakeTree()
{
	auto tree = std::make_shared<WindowTree>();
	tree->window = kWindowToken;
	tree->program = "TestProgram";
	Node window;
	window.id = 1;
	window.role = kRoleFrame;
	window.name = "A Window";
	window.children = {2, 3};
	window.extents = BRect(100, 50, 399, 249);
	Node button;
	button.id = 2;
	button.parent = 1;
	button.role = kRolePushButton;
	button.name = "OK";
	button.extents = BRect(110, 60, 189, 84);
	button.action = platform::accessibility::ActionKind::kClickAt;
	Node field;
	field.id = 3;
	field.parent = 1;
	field.role = kRoleText;
	field.extents = BRect(110, 100, 309, 124);
	field.hasText = true;
	field.editable = true;
	field.text = "abc";
	// Labelled by the button, and by an object the tree does not hold.
	field.relations = {{platform::accessibility::kRelationLabelledBy, {2, 99}}};
	field.description = "three letters";
	tree->nodes = {window, button, field};
	return tree;
}

class AtspiObjectsTest : public testsupport::PrivateBusTest {
protected:
	void SetUp() override
	{
		PrivateBusTest::SetUp();
		if (!BusReady())
			return;
		fObjects = std::make_unique<AtspiObjects>(*fBus);
		ASSERT_TRUE(fObjects->Registered());
		fObjects->Adopt(MakeTree());
		fClient = std::make_unique<testsupport::Connection>(fDaemon.Address());
		ASSERT_TRUE(fClient->Started());
	}

	struct Answer {
		bool came = false;
		std::string error; // its name; "" for a method return
		std::string message;
		Message reply;
	};

	// Calls a method of the objects and serves both ends until the answer.
	Answer Ask(const char* path, const char* interface, const char* member, const char* types, ...)
	{
		Answer answer;
		Message call;
		EXPECT_GE(sd_bus_message_new_method_call(
		              fClient->Get(), call.Put(), fServer.c_str(), path, interface, member),
		    0);
		va_list arguments;
		va_start(arguments, types);
		EXPECT_GE(sd_bus_message_appendv(call.Get(), types, arguments), 0);
		va_end(arguments);
		platform::dbus::Slot pending;
		EXPECT_GE(sd_bus_call_async(
		              fClient->Get(), pending.Put(), call.Get(), Answered, &answer, 5000000),
		    0);
		EXPECT_TRUE(Serve([&] { return answer.came; })) << member << " was never answered";
		return answer;
	}

	// The property as a string, or the error's name.
	std::string Property(const char* path, const char* interface, const char* property)
	{
		Answer answer = Ask(path, kProperties, "Get", "ss", interface, property);
		const char* value = nullptr;
		if (!answer.error.empty())
			return answer.error;
		EXPECT_GE(sd_bus_message_read(answer.reply.Get(), "v", "s", &value), 0);
		return value != nullptr ? value : "";
	}

	bool Serve(const std::function<bool()>& condition)
	{
		auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
		while (!condition()) {
			if (std::chrono::steady_clock::now() > end)
				return false;
			std::vector<pollfd> fds = {{fBus->Fd(), fBus->Events(), 0},
			    {sd_bus_get_fd(fClient->Get()),
			        static_cast<short>(sd_bus_get_events(fClient->Get())), 0}};
			if (fUnfiltered)
				fds.push_back({fUnfiltered->Fd(), fUnfiltered->Events(), 0});
			poll(fds.data(), fds.size(), 10);
			fBus->Process();
			if (fUnfiltered)
				fUnfiltered->Process();
			while (sd_bus_process(fClient->Get(), nullptr) > 0) {
			}
		}
		return true;
	}

	static int Answered(sd_bus_message* reply, void* data, sd_bus_error*)
	{
		auto* answer = static_cast<Answer*>(data);
		answer->came = true;
		const sd_bus_error* error = sd_bus_message_get_error(reply);
		if (error != nullptr) {
			answer->error = error->name != nullptr ? error->name : "?";
			answer->message = error->message != nullptr ? error->message : "";
		}
		answer->reply = Message::Ref(reply);
		return 0;
	}

	static std::vector<std::string> Strings(sd_bus_message* reply)
	{
		std::vector<std::string> strings;
		char** read = nullptr;
		if (sd_bus_message_read_strv(reply, &read) >= 0 && read != nullptr) {
			for (char** at = read; *at != nullptr; at++) {
				strings.push_back(*at);
				free(*at);
			}
		}
		free(read);
		return strings;
	}

	std::unique_ptr<AtspiObjects> fObjects;
	std::unique_ptr<testsupport::Connection> fClient;
	std::unique_ptr<platform::dbus::Bus> fUnfiltered;
	std::vector<platform::dbus::Slot> fUnfilteredSlots;
};

TEST_F(AtspiObjectsTest, EachObjectAnswersThroughTheInterfacesItHas)
{
	Answer role = Ask(kButton, kAccessible, "GetRole", "");
	ASSERT_EQ(role.error, "") << role.message;
	uint32 value = 0;
	ASSERT_GE(sd_bus_message_read(role.reply.Get(), "u", &value), 0);
	EXPECT_EQ(value, static_cast<uint32>(kRolePushButton));
	EXPECT_EQ(Property(kButton, kAccessible, "Name"), "OK");
	EXPECT_EQ(Property(kRoot, kAccessible, "Name"), "TestProgram");

	struct Listed {
		const char* path;
		std::vector<std::string> interfaces;
	};
	const Listed listed[] = {
	    {kRoot, {kAccessible, "org.a11y.atspi.Application"}},
	    {kWindow, {kAccessible, kComponent}},
	    {kButton, {kAccessible, kComponent, "org.a11y.atspi.Action"}},
	    {kField, {kAccessible, kComponent, kText, "org.a11y.atspi.EditableText"}},
	};
	for (const Listed& object : listed) {
		Answer answer = Ask(object.path, kAccessible, "GetInterfaces", "");
		ASSERT_EQ(answer.error, "") << object.path << ": " << answer.message;
		EXPECT_EQ(Strings(answer.reply.Get()), object.interfaces) << object.path;
	}

	// The button within its window: x, y, width, height.
	Answer extents = Ask(kButton, kComponent, "GetExtents", "u", 1);
	ASSERT_EQ(extents.error, "") << extents.message;
	int32 box[4] = {};
	ASSERT_GE(
	    sd_bus_message_read(extents.reply.Get(), "(iiii)", &box[0], &box[1], &box[2], &box[3]), 0);
	EXPECT_EQ(std::vector<int32>(box, box + 4), (std::vector<int32>{10, 10, 80, 25}));

	Answer text = Ask(kField, kText, "GetText", "ii", 0, -1);
	ASSERT_EQ(text.error, "") << text.message;
	const char* read = nullptr;
	ASSERT_GE(sd_bus_message_read(text.reply.Get(), "s", &read), 0);
	EXPECT_STREQ(read, "abc");
}

// An object's relations lead to the objects of the tree they name (one
// that is not there is left out), and its description is its own.
TEST_F(AtspiObjectsTest, RelationsLeadToTheObjectsTheyNameAndDescriptionsAreTold)
{
	struct Read {
		uint32 type;
		std::vector<std::string> paths;
		bool operator==(const Read&) const = default;
	};
	auto relations = [&](const char* path) {
		std::vector<Read> read;
		Answer answer = Ask(path, kAccessible, "GetRelationSet", "");
		EXPECT_EQ(answer.error, "") << answer.message;
		sd_bus_message* reply = answer.reply.Get();
		if (reply == nullptr || sd_bus_message_enter_container(reply, 'a', "(ua(so))") < 0)
			return read;
		while (sd_bus_message_enter_container(reply, 'r', "ua(so)") > 0) {
			Read relation;
			EXPECT_GE(sd_bus_message_read(reply, "u", &relation.type), 0);
			EXPECT_GE(sd_bus_message_enter_container(reply, 'a', "(so)"), 0);
			const char* name = nullptr;
			const char* object = nullptr;
			while (sd_bus_message_read(reply, "(so)", &name, &object) > 0) {
				EXPECT_EQ(std::string(name), fServer);
				relation.paths.push_back(object);
			}
			sd_bus_message_exit_container(reply);
			sd_bus_message_exit_container(reply);
			read.push_back(relation);
		}
		return read;
	};
	EXPECT_EQ(relations(kField),
	    (std::vector<Read>{{platform::accessibility::kRelationLabelledBy, {kButton}}}));
	EXPECT_EQ(relations(kButton), std::vector<Read>{});
	EXPECT_EQ(relations(kRoot), std::vector<Read>{});
	EXPECT_EQ(Property(kField, kAccessible, "Description"), "three letters");
	EXPECT_EQ(Property(kButton, kAccessible, "Description"), "");
}

// The tree is walked by the objects' ids: a point finds the deepest showing
// object under it, and every object knows its place among its parent's
// children (a window among the root's).
TEST_F(AtspiObjectsTest, APointFindsTheShowingObjectUnderItAndEachObjectKnowsItsPlace)
{
	using platform::accessibility::kStateShowing;
	using platform::accessibility::StateBit;
	std::shared_ptr<WindowTree> tree = MakeTree();
	tree->nodes[1].states |= StateBit(kStateShowing); // the button; the field does not show
	fObjects->Adopt(tree);

	struct Point {
		const char* what;
		int32 x;
		int32 y; // within the window
		const char* under;
	};
	const Point points[] = {
	    {"on the button", 20, 20, kButton},
	    {"on the field, which does not show", 20, 60, "/org/a11y/atspi/null"},
	    {"on neither", 5, 5, "/org/a11y/atspi/null"},
	};
	for (const Point& point : points) {
		Answer answer =
		    Ask(kWindow, kComponent, "GetAccessibleAtPoint", "iiu", point.x, point.y, 1);
		ASSERT_EQ(answer.error, "") << point.what << ": " << answer.message;
		const char* name = nullptr;
		const char* path = nullptr;
		ASSERT_GE(sd_bus_message_read(answer.reply.Get(), "(so)", &name, &path), 0);
		EXPECT_STREQ(path, point.under) << point.what;
	}

	struct Place {
		const char* path;
		int32 index;
	};
	const Place places[] = {{kWindow, 0}, {kButton, 0}, {kField, 1}};
	for (const Place& place : places) {
		Answer answer = Ask(place.path, kAccessible, "GetIndexInParent", "");
		ASSERT_EQ(answer.error, "") << place.path << ": " << answer.message;
		int32 index = -1;
		ASSERT_GE(sd_bus_message_read(answer.reply.Get(), "i", &index), 0);
		EXPECT_EQ(index, place.index) << place.path;
	}
}

// A tab view as the windows' trees hold it: each tab with its page below
// it, outside the tab's own rectangle, and both pages' check boxes at the
// same place.
TEST_F(AtspiObjectsTest, APointOnTheSelectedTabsPageFindsTheObjectThere)
{
	using namespace platform::accessibility;
	auto tree = std::make_shared<WindowTree>();
	tree->window = kWindowToken;
	tree->program = "TestProgram";
	auto add = [&](uint32 id, uint32 parent, uint32 role, const char* name, BRect extents,
	               std::vector<uint32> children, uint64_t states = 0) {
		Node node;
		node.id = id;
		node.parent = parent;
		node.role = role;
		node.name = name;
		node.extents = extents;
		node.children = std::move(children);
		node.states = states | StateBit(kStateShowing);
		tree->nodes.push_back(node);
	};
	add(1, 0, kRoleFrame, "Tabs", BRect(100, 50, 499, 349), {2});
	add(2, 1, kRolePageTabList, "", BRect(100, 50, 499, 349), {3, 5});
	add(3, 2, kRolePageTab, "First", BRect(110, 50, 159, 69), {4}, StateBit(kStateSelected));
	add(4, 3, kRolePanel, "", BRect(100, 72, 499, 349), {7});
	add(5, 2, kRolePageTab, "Second", BRect(160, 50, 209, 69), {6});
	add(6, 5, kRolePanel, "", BRect(100, 72, 499, 349), {8});
	add(7, 4, kRoleCheckBox, "On the first", BRect(120, 90, 219, 109), {});
	add(8, 6, kRoleCheckBox, "On the second", BRect(120, 90, 219, 109), {});
	fObjects->Adopt(tree);

	struct Point {
		const char* what;
		int32 x;
		int32 y; // within the window
		const char* under;
	};
	const Point points[] = {
	    {"on the first page's check box", 30, 50, "/org/a11y/atspi/accessible/7"},
	    {"on the first page beside it", 300, 200, "/org/a11y/atspi/accessible/4"},
	    {"on the first tab", 20, 5, "/org/a11y/atspi/accessible/3"},
	    {"on the second tab", 70, 5, "/org/a11y/atspi/accessible/5"},
	    {"on the tab row beside the tabs", 300, 5, "/org/a11y/atspi/accessible/2"},
	};
	for (const Point& point : points) {
		Answer answer = Ask("/org/a11y/atspi/accessible/1", kComponent, "GetAccessibleAtPoint",
		    "iiu", point.x, point.y, 1);
		ASSERT_EQ(answer.error, "") << point.what << ": " << answer.message;
		const char* name = nullptr;
		const char* path = nullptr;
		ASSERT_GE(sd_bus_message_read(answer.reply.Get(), "(so)", &name, &path), 0);
		EXPECT_STREQ(path, point.under) << point.what;
	}
}

TEST_F(AtspiObjectsTest, AnObjectThatIsNotThereIsAnUnknownObject)
{
	struct Case {
		const char* what;
		std::function<Answer()> ask;
	};
	auto unknown = [&](const std::vector<Case>& cases) {
		for (const Case& one : cases) {
			Answer answer = one.ask();
			EXPECT_EQ(answer.error, kUnknownObject) << one.what << ": " << answer.message;
			EXPECT_FALSE(answer.message.empty()) << one.what;
		}
	};
	unknown({
	    {"a method of an object never made",
	        [&] { return Ask("/org/a11y/atspi/accessible/99", kAccessible, "GetRole", ""); }},
	    {"a property of an object never made",
	        [&] {
		        return Ask(
		            "/org/a11y/atspi/accessible/99", kProperties, "Get", "ss", kAccessible, "Name");
	        }},
	    {"a path that names no object",
	        [&] { return Ask("/org/a11y/atspi/accessible/x1", kAccessible, "GetRole", ""); }},
	});

	// The window goes: its objects with it, the root stays.
	fObjects->Forget(kWindowToken);
	unknown({
	    {"the gone window's role", [&] { return Ask(kWindow, kAccessible, "GetRole", ""); }},
	    {"the gone button's extents",
	        [&] { return Ask(kButton, kComponent, "GetExtents", "u", 0); }},
	    {"the gone field's text", [&] { return Ask(kField, kText, "GetText", "ii", 0, -1); }},
	    {"the gone field's character count",
	        [&] { return Ask(kField, kProperties, "Get", "ss", kText, "CharacterCount"); }},
	});
	Answer children = Ask(kRoot, kAccessible, "GetChildren", "");
	EXPECT_EQ(children.error, "") << children.message;
	// Nor is the root what it has not: a component.
	EXPECT_NE(Ask(kRoot, kComponent, "GetExtents", "u", 0).error, "");
}

// The same interfaces on a second connection, but without the `find`
// through which sd-bus offers each only on the objects that have it: every
// call reaches its handler, which must find its object itself and answer
// for one without the interface as for one that is not there.
TEST_F(AtspiObjectsTest, AHandlerAskedOfAnObjectWithoutItsInterfaceAnswersUnknownObject)
{
	namespace atspi = platform::accessibility::atspi;
	std::string why;
	fUnfiltered = platform::dbus::Bus::OpenAddress(fDaemon.Address().c_str(), &why);
	ASSERT_TRUE(fUnfiltered) << why;
	for (const atspi::Interface* interface : atspi::ObjectInterfaces()) {
		platform::dbus::Slot slot;
		ASSERT_GE(
		    sd_bus_add_fallback_vtable(fUnfiltered->Get(), slot.Put(), "/org/a11y/atspi/accessible",
		        interface->name, interface->table, nullptr, fObjects.get()),
		    0);
		fUnfilteredSlots.push_back(std::move(slot));
	}
	const char* unique = nullptr;
	ASSERT_GE(sd_bus_get_unique_name(fUnfiltered->Get(), &unique), 0);
	fServer = unique;

	const char* kAction = "org.a11y.atspi.Action";
	const char* kEditable = "org.a11y.atspi.EditableText";
	const char* kValue = "org.a11y.atspi.Value";
	const char* kNone = "/org/a11y/atspi/accessible/99";
	struct Case {
		const char* path;
		const char* what;
		std::function<Answer()> ask;
	};
	const Case cases[] = {
	    {kRoot, "Contains", [&] { return Ask(kRoot, kComponent, "Contains", "iiu", 1, 1, 0); }},
	    {kRoot, "GetAccessibleAtPoint",
	        [&] { return Ask(kRoot, kComponent, "GetAccessibleAtPoint", "iiu", 1, 1, 0); }},
	    {kRoot, "GetExtents", [&] { return Ask(kRoot, kComponent, "GetExtents", "u", 0); }},
	    {kRoot, "GetPosition", [&] { return Ask(kRoot, kComponent, "GetPosition", "u", 0); }},
	    {kRoot, "GetSize", [&] { return Ask(kRoot, kComponent, "GetSize", ""); }},
	    {kRoot, "GetLayer", [&] { return Ask(kRoot, kComponent, "GetLayer", ""); }},
	    {kRoot, "GrabFocus", [&] { return Ask(kRoot, kComponent, "GrabFocus", ""); }},
	    {kField, "DoAction", [&] { return Ask(kField, kAction, "DoAction", "i", 0); }},
	    {kButton, "GetText", [&] { return Ask(kButton, kText, "GetText", "ii", 0, -1); }},
	    {kButton, "CaretOffset",
	        [&] { return Ask(kButton, kProperties, "Get", "ss", kText, "CaretOffset"); }},
	    {kButton, "SetTextContents",
	        [&] { return Ask(kButton, kEditable, "SetTextContents", "s", "x"); }},
	    {kField, "CurrentValue",
	        [&] { return Ask(kField, kProperties, "Get", "ss", kValue, "CurrentValue"); }},
	    {kNone, "GetRole", [&] { return Ask(kNone, kAccessible, "GetRole", ""); }},
	    {kNone, "Name", [&] { return Ask(kNone, kProperties, "Get", "ss", kAccessible, "Name"); }},
	};
	for (const Case& one : cases) {
		Answer answer = one.ask();
		EXPECT_EQ(answer.error, kUnknownObject) << one.what << " of " << one.path;
		EXPECT_NE(answer.message.find(one.path), std::string::npos)
		    << one.what << ": " << answer.message;
	}
	// What the objects have is answered as on the first connection.
	Answer extents = Ask(kButton, kComponent, "GetExtents", "u", 1);
	EXPECT_EQ(extents.error, "") << extents.message;
	EXPECT_EQ(Property(kButton, kAccessible, "Name"), "OK");
}

// A client's calls are answered from the tree alone, the application's id
// that the registry sets included: the objects never ask the bus daemon who
// called, with a call that would hold the loop until the daemon answered,
// for every call a screen reader makes. A monitor of the daemon sees every
// call made to the daemon itself until the client's own last one.
TEST_F(AtspiObjectsTest, CallsAreAnsweredWithoutAskingTheBusWhoCalled)
{
	if (!BusReady())
		return;
	testsupport::Connection monitor(fDaemon.Address());
	ASSERT_TRUE(monitor.Started());
	ASSERT_GE(sd_bus_call_method(monitor.Get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
	              "org.freedesktop.DBus.Monitoring", "BecomeMonitor", nullptr, nullptr, "asu", 1,
	              "type='method_call',interface='org.freedesktop.DBus'", 0u),
	    0);
	struct Seen {
		std::vector<std::string> senders;
		std::vector<std::string> members;
	} seen;
	platform::dbus::Slot filter;
	auto record = [](sd_bus_message* message, void* data, sd_bus_error*) {
		auto* calls = static_cast<Seen*>(data);
		const char* sender = sd_bus_message_get_sender(message);
		const char* member = sd_bus_message_get_member(message);
		calls->senders.push_back(sender != nullptr ? sender : "");
		calls->members.push_back(member != nullptr ? member : "");
		return 1; // a monitor answers nothing
	};
	ASSERT_GE(sd_bus_add_filter(monitor.Get(), filter.Put(), record, &seen), 0);

	Answer size = Ask(kButton, kComponent, "GetSize", "");
	EXPECT_EQ(size.error, "") << size.message;
	Answer id = Ask(kRoot, kProperties, "Set", "ssv", "org.a11y.atspi.Application", "Id", "i", 7);
	EXPECT_EQ(id.error, "") << id.message;
	EXPECT_EQ(fObjects->ApplicationId(), 7);

	const char* client = nullptr;
	ASSERT_GE(sd_bus_get_unique_name(fClient->Get(), &client), 0);
	ASSERT_GE(sd_bus_call_method(fClient->Get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
	              "org.freedesktop.DBus", "GetId", nullptr, nullptr, ""),
	    0);
	ASSERT_TRUE(testsupport::Until({&monitor}, [&] {
		for (size_t i = 0; i < seen.members.size(); i++) {
			if (seen.senders[i] == client && seen.members[i] == "GetId")
				return true;
		}
		return false;
	})) << "the monitor never saw the client's last call";
	for (size_t i = 0; i < seen.members.size(); i++)
		EXPECT_NE(seen.senders[i], fServer) << "the objects asked the bus: " << seen.members[i];
}

// A window whose first tree already has the focus on a control (given as
// the window was activated), and a control that comes into a tree with the
// focus on it, are told focused, as a move of the focus is: a screen reader
// reads the focused control from that event, not from the tree.
TEST_F(AtspiObjectsTest, AControlThatArrivesFocusedIsToldFocused)
{
	if (!BusReady())
		return;
	struct Heard {
		std::vector<std::string> paths;
	} heard;
	platform::dbus::Slot match;
	auto focused = [](sd_bus_message* message, void* data, sd_bus_error*) {
		const char* detail = nullptr;
		int32 now = 0;
		if (sd_bus_message_read(message, "si", &detail, &now) >= 0 &&
		    std::string(detail) == "focused" && now == 1)
			static_cast<Heard*>(data)->paths.push_back(sd_bus_message_get_path(message));
		return 0;
	};
	ASSERT_GE(sd_bus_add_match(fClient->Get(), match.Put(),
	              "type='signal',interface='org.a11y.atspi.Event.Object',member='StateChanged'",
	              focused, &heard),
	    0);
	// The match is in place once a round trip to the bus is over.
	ASSERT_GE(sd_bus_call_method(fClient->Get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
	              "org.freedesktop.DBus", "GetId", nullptr, nullptr, ""),
	    0);

	std::shared_ptr<WindowTree> other = MakeTree();
	other->window = kWindowToken + 1;
	for (Node& node : other->nodes)
		node.id += 10;
	other->nodes[0].children = {12, 13};
	for (size_t i = 1; i < other->nodes.size(); i++)
		other->nodes[i].parent = 11;
	other->nodes[0].states |=
	    platform::accessibility::StateBit(platform::accessibility::kStateActive);
	other->nodes[1].states |=
	    platform::accessibility::StateBit(platform::accessibility::kStateFocused);
	fObjects->Adopt(other);
	EXPECT_TRUE(Serve([&] { return !heard.paths.empty(); }))
	    << "the new window's focused button was not told";
	EXPECT_EQ(heard.paths, std::vector<std::string>{"/org/a11y/atspi/accessible/12"});

	std::shared_ptr<WindowTree> grown = MakeTree();
	Node arrived = grown->nodes[1];
	arrived.id = 4;
	arrived.name = "Cancel";
	arrived.states |= platform::accessibility::StateBit(platform::accessibility::kStateFocused);
	grown->nodes[0].children.push_back(4);
	grown->nodes.push_back(arrived);
	fObjects->Adopt(grown);
	EXPECT_TRUE(Serve([&] { return heard.paths.size() >= 2; }))
	    << "the control that arrived focused was not told";
	ASSERT_EQ(heard.paths.size(), 2u);
	EXPECT_EQ(heard.paths[1], "/org/a11y/atspi/accessible/4");
}

// A character asked for at any offset: the text's own inside it, none
// outside it, the ends of the integers' range included.
TEST_F(AtspiObjectsTest, TheCharacterAtAnOffsetIsTheTextsOrNone)
{
	if (!BusReady())
		return;
	struct Case {
		int32 offset;
		int32 character;
	};
	const Case cases[] = {{0, 'a'}, {2, 'c'}, {3, 0}, {-1, 0}, {INT32_MAX, 0}, {INT32_MIN, 0}};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.offset);
		Answer answer = Ask(kField, kText, "GetCharacterAtOffset", "i", c.offset);
		ASSERT_EQ(answer.error, "") << answer.message;
		int32 character = -1;
		ASSERT_GE(sd_bus_message_read(answer.reply.Get(), "i", &character), 0);
		EXPECT_EQ(character, c.character);
	}
}

} // namespace
