// Any bytes as what a screen reader asks of the accessibility objects:
// calls to the objects by path (the lookups), with arguments of the right
// types and odd values, or of the wrong types, through the interfaces'
// methods and the properties, as sd-bus hands them to the handlers. The
// windows' trees hold a text control whose text, caret and selection come
// from the input too: the window is made, draws once more, then is asked.
//
// Every call is answered. A call of a method by its own signature, on an
// object that has the method's interface, is answered with no error and
// with the method's reply signature; a property read gives the property's
// type. A client that follows the text's TextChanged events, deleting and
// inserting as they say, ends with the text that the window drew last.
#include <stdint.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "AtspiObjects.h"
#include "FuzzArguments.h"
#include "FuzzCheck.h"
#include "FuzzPeer.h"

using namespace platform::accessibility;

namespace {

constexpr const char* kPrefix = "/org/a11y/atspi/accessible";
constexpr const char* kRoot = "/org/a11y/atspi/accessible/root";
constexpr const char* kCache = "/org/a11y/atspi/cache";

constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
constexpr const char* kApplication = "org.a11y.atspi.Application";
constexpr const char* kComponent = "org.a11y.atspi.Component";
constexpr const char* kAction = "org.a11y.atspi.Action";
constexpr const char* kText = "org.a11y.atspi.Text";
constexpr const char* kEditableText = "org.a11y.atspi.EditableText";
constexpr const char* kValue = "org.a11y.atspi.Value";
constexpr const char* kCacheInterface = "org.a11y.atspi.Cache";

using fuzz::Method;
using fuzz::Property;

// The protocol's methods that the objects offer.
// clang-format off
const Method kMethods[] = {
	{kAccessible, "GetChildAtIndex", "i", "(so)"},
	{kAccessible, "GetChildren", "", "a(so)"},
	{kAccessible, "GetIndexInParent", "", "i"},
	{kAccessible, "GetRelationSet", "", "a(ua(so))"},
	{kAccessible, "GetRole", "", "u"},
	{kAccessible, "GetRoleName", "", "s"},
	{kAccessible, "GetLocalizedRoleName", "", "s"},
	{kAccessible, "GetState", "", "au"},
	{kAccessible, "GetAttributes", "", "a{ss}"},
	{kAccessible, "GetApplication", "", "(so)"},
	{kAccessible, "GetInterfaces", "", "as"},
	{kApplication, "GetLocale", "u", "s"},
	{kComponent, "Contains", "iiu", "b"},
	{kComponent, "GetAccessibleAtPoint", "iiu", "(so)"},
	{kComponent, "GetExtents", "u", "(iiii)"},
	{kComponent, "GetPosition", "u", "ii"},
	{kComponent, "GetSize", "", "ii"},
	{kComponent, "GetLayer", "", "u"},
	{kComponent, "GetMDIZOrder", "", "n"},
	{kComponent, "GrabFocus", "", "b"},
	{kComponent, "GetAlpha", "", "d"},
	{kComponent, "SetExtents", "iiiiu", "b"},
	{kComponent, "SetPosition", "iiu", "b"},
	{kComponent, "SetSize", "ii", "b"},
	{kComponent, "ScrollTo", "u", "b"},
	{kComponent, "ScrollToPoint", "uii", "b"},
	{kAction, "GetDescription", "i", "s"},
	{kAction, "GetName", "i", "s"},
	{kAction, "GetLocalizedName", "i", "s"},
	{kAction, "GetKeyBinding", "i", "s"},
	{kAction, "GetActions", "", "a(sss)"},
	{kAction, "DoAction", "i", "b"},
	{kText, "GetStringAtOffset", "iu", "sii"},
	{kText, "GetText", "ii", "s"},
	{kText, "SetCaretOffset", "i", "b"},
	{kText, "GetTextBeforeOffset", "iu", "sii"},
	{kText, "GetTextAtOffset", "iu", "sii"},
	{kText, "GetTextAfterOffset", "iu", "sii"},
	{kText, "GetCharacterAtOffset", "i", "i"},
	{kText, "GetAttributeValue", "is", "s"},
	{kText, "GetAttributes", "i", "a{ss}ii"},
	{kText, "GetDefaultAttributes", "", "a{ss}"},
	{kText, "GetCharacterExtents", "iu", "iiii"},
	{kText, "GetOffsetAtPoint", "iiu", "i"},
	{kText, "GetNSelections", "", "i"},
	{kText, "GetSelection", "i", "ii"},
	{kText, "AddSelection", "ii", "b"},
	{kText, "RemoveSelection", "i", "b"},
	{kText, "SetSelection", "iii", "b"},
	{kText, "GetRangeExtents", "iiu", "iiii"},
	{kText, "GetAttributeRun", "ib", "a{ss}ii"},
	{kText, "GetDefaultAttributeSet", "", "a{ss}"},
	{kEditableText, "SetTextContents", "s", "b"},
	{kEditableText, "InsertText", "isi", "b"},
	{kEditableText, "CopyText", "ii", ""},
	{kEditableText, "CutText", "ii", "b"},
	{kEditableText, "DeleteText", "ii", "b"},
	{kEditableText, "PasteText", "i", "b"},
	{kCacheInterface, "GetItems", "", "a((so)(so)(so)iiassusau)"},
};

const Property kProperties[] = {
	{kAccessible, "Name", "s"}, {kAccessible, "Description", "s"}, {kAccessible, "Parent", "(so)"},
	{kAccessible, "ChildCount", "i"}, {kAccessible, "Locale", "s"},
	{kAccessible, "AccessibleId", "s"}, {kAccessible, "HelpText", "s"},
	{kApplication, "ToolkitName", "s"}, {kApplication, "Version", "s"},
	{kApplication, "AtspiVersion", "s"}, {kApplication, "Id", "i"},
	{kAction, "NActions", "i"},
	{kText, "CharacterCount", "i"}, {kText, "CaretOffset", "i"},
	{kValue, "MinimumValue", "d"}, {kValue, "MaximumValue", "d"},
	{kValue, "MinimumIncrement", "d"}, {kValue, "CurrentValue", "d"}, {kValue, "Text", "s"},
};
// clang-format on

// Wrong argument types a client may send.
constexpr const char* kOddSignatures[] = {"", "i", "u", "s", "ii", "iu", "isi", "v", "as", "(ii)"};

// The windows: one of settings with a text control, one alert. Object ids
// are as the windows hand them out, unique in the process.
constexpr int32 kSettingsWindow = 1;
constexpr int32 kAlertWindow = 2;
constexpr uint32 kTextId = 4;
const uint32 kIds[] = {1, 2, 3, 4, 5, 6, 7, 8, 20, 21, 22};

uint64_t States(std::initializer_list<State> states)
{
	uint64_t bits = 0;
	for (State state : states)
		bits |= StateBit(state);
	return bits;
}

Node MakeNode(uint32 id, uint32 parent, uint32 role, const char* name, BRect extents,
    std::initializer_list<State> states)
{
	Node node;
	node.id = id;
	node.parent = parent;
	node.role = role;
	node.name = name;
	node.extents = extents;
	node.states = States(states);
	return node;
}

// The settings window as it drew last, its text control's text and the
// window's focus from the input.
std::shared_ptr<WindowTree> SettingsTree(FuzzedDataProvider& data)
{
	auto tree = std::make_shared<WindowTree>();
	tree->window = kSettingsWindow;
	tree->program = "lullaway";
	bool active = data.ConsumeBool();
	Node window = MakeNode(1, 0, kRoleFrame, "Settings", BRect(100, 100, 499, 399),
	    {kStateShowing, kStateVisible, kStateSensitive, kStateEnabled});
	if (active)
		window.states |= StateBit(kStateActive);
	window.children = {2, 3, kTextId, 5, 6, 7};
	tree->nodes.push_back(window);
	tree->nodes.push_back(MakeNode(2, 1, kRoleLabel, "Break every", BRect(110, 110, 209, 129),
	    {kStateShowing, kStateVisible}));
	Node button = MakeNode(3, 1, kRolePushButton, "_Save", BRect(400, 360, 489, 389),
	    {kStateShowing, kStateVisible, kStateSensitive, kStateEnabled, kStateFocusable});
	button.action = ActionKind::kClickAt;
	button.at = BPoint(340, 275);
	tree->nodes.push_back(button);

	Node text = MakeNode(kTextId, 1, kRoleText, "Minutes", BRect(210, 110, 309, 129),
	    {kStateShowing, kStateVisible, kStateSensitive, kStateEnabled, kStateEditable,
	        kStateFocusable, kStateSingleLine});
	text.hasText = true;
	text.editable = true;
	text.text = fuzz::ValidText(data, 128);
	text.caret = data.ConsumeIntegral<int32>();
	text.selectionStart = data.ConsumeIntegral<int32>();
	text.selectionEnd = data.ConsumeIntegral<int32>();
	if (data.ConsumeBool())
		text.states |= StateBit(kStateFocused);
	tree->nodes.push_back(text);

	Node progress = MakeNode(5, 1, kRoleProgressBar, "Next break", BRect(110, 140, 489, 159),
	    {kStateShowing, kStateVisible});
	progress.hasValue = true;
	progress.maximum = 100;
	progress.current = data.ConsumeFloatingPoint<double>();
	tree->nodes.push_back(progress);
	Node check = MakeNode(6, 1, kRoleCheckBox, "Start at login", BRect(110, 170, 289, 189),
	    {kStateShowing, kStateVisible, kStateSensitive, kStateEnabled, kStateCheckable});
	check.action = ActionKind::kClickAt;
	if (data.ConsumeBool())
		check.states |= StateBit(kStateChecked);
	tree->nodes.push_back(check);
	// A tab's page that is not shown, over the others.
	Node hidden = MakeNode(7, 1, kRolePanel, "", BRect(100, 100, 499, 399), {});
	hidden.children = {8};
	tree->nodes.push_back(hidden);
	tree->nodes.push_back(
	    MakeNode(8, 7, kRoleLabel, "Hidden", BRect(110, 110, 209, 129), {kStateVisible}));
	return tree;
}

std::shared_ptr<WindowTree> AlertTree()
{
	auto tree = std::make_shared<WindowTree>();
	tree->window = kAlertWindow;
	tree->program = "lullaway";
	Node alert = MakeNode(20, 0, kRoleAlert, "Time for a break", BRect(600, 300, 899, 419),
	    {kStateShowing, kStateVisible, kStateModal, kStateSensitive, kStateEnabled});
	alert.children = {21, 22};
	tree->nodes.push_back(alert);
	for (uint32 i = 0; i < 2; i++) {
		Node button = MakeNode(21 + i, 20, kRolePushButton, i == 0 ? "Postpone" : "Skip",
		    BRect(700 + i * 100, 380, 789 + i * 100, 409),
		    {kStateShowing, kStateVisible, kStateSensitive, kStateEnabled, kStateFocusable});
		button.action = ActionKind::kChoice;
		button.choice = static_cast<int32>(i);
		tree->nodes.push_back(button);
	}
	return tree;
}

// A change of the text control's text, as the client heard it.
struct TextChange {
	bool inserted;
	int32 start;
	int32 length;
	std::string text;
};

struct Fixture {
	fuzz::Peer peer;
	AtspiObjects objects{peer.Objects()};
	platform::dbus::Slot filter;
	std::vector<TextChange> changes;
};

Fixture* sFixture = nullptr;

int Heard(sd_bus_message* signal, void* data, sd_bus_error*)
{
	static const std::string kTextPath = std::string(kPrefix) + "/" + std::to_string(kTextId);
	if (!sd_bus_message_is_signal(signal, "org.a11y.atspi.Event.Object", "TextChanged") ||
	    kTextPath != sd_bus_message_get_path(signal))
		return 0;
	const char* detail = nullptr;
	TextChange change = {};
	const char* text = nullptr;
	FUZZ_CHECK(sd_bus_message_read(
	               signal, "siiv", &detail, &change.start, &change.length, "s", &text) > 0);
	FUZZ_CHECK(strcmp(detail, "insert") == 0 || strcmp(detail, "delete") == 0);
	change.inserted = strcmp(detail, "insert") == 0;
	change.text = text;
	static_cast<Fixture*>(data)->changes.push_back(change);
	return 0;
}

// The characters of valid UTF-8 text, one string each.
std::vector<std::string> Characters(const std::string& text)
{
	std::vector<std::string> characters;
	for (size_t at = 0; at < text.size();) {
		auto lead = static_cast<unsigned char>(text[at]);
		size_t length = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 1;
		characters.push_back(text.substr(at, length));
		at += length;
	}
	return characters;
}

// The text a client has that followed the changes from `before`.
void CheckChanges(const std::string& before, const std::string& after)
{
	FUZZ_CHECK(sFixture->changes.empty() == (before == after));
	std::vector<std::string> text = Characters(before);
	for (const TextChange& change : sFixture->changes) {
		std::vector<std::string> piece = Characters(change.text);
		FUZZ_CHECK(!piece.empty() && change.length == static_cast<int32>(piece.size()));
		FUZZ_CHECK(change.start >= 0 && static_cast<size_t>(change.start) <= text.size());
		auto at = text.begin() + change.start;
		if (change.inserted) {
			text.insert(at, piece.begin(), piece.end());
		} else {
			FUZZ_CHECK(piece.size() <= static_cast<size_t>(text.end() - at));
			FUZZ_CHECK(std::equal(piece.begin(), piece.end(), at));
			text.erase(at, at + static_cast<ptrdiff_t>(piece.size()));
		}
	}
	FUZZ_CHECK(text == Characters(after));
}

// Whether the object at `id` (0: the root) has `interface`, as the protocol
// has it: everything is Accessible, the root is the Application, every
// object of a tree has a place on screen, what can be clicked acts, a text
// control has text and, when editable, edits.
bool Has(uint32 id, const char* interface)
{
	if (strcmp(interface, kAccessible) == 0)
		return true;
	if (id == 0)
		return strcmp(interface, kApplication) == 0;
	AtspiObjects::Found found;
	FUZZ_CHECK(sFixture->objects.FindId(id, &found));
	const Node& node = *found.node;
	if (strcmp(interface, kComponent) == 0)
		return true;
	if (strcmp(interface, kAction) == 0)
		return node.action != ActionKind::kNone;
	if (strcmp(interface, kText) == 0)
		return node.hasText;
	if (strcmp(interface, kEditableText) == 0)
		return node.hasText && node.editable;
	if (strcmp(interface, kValue) == 0)
		return node.hasValue;
	return false;
}

// The object a call goes to: one that is there (`id`, 0 for the root, set
// and true), or a path from the input that may name anything.
bool PickPath(FuzzedDataProvider& data, std::string* path, uint32* id)
{
	switch (data.ConsumeIntegralInRange(0, 5)) {
		case 0:
			*path = kRoot;
			*id = 0;
			return true;
		case 1:
		case 2:
			*id = data.PickValueInArray(kIds);
			*path = std::string(kPrefix) + "/" + std::to_string(*id);
			return true;
		case 3:
			*path = fuzz::ObjectPath(data, kPrefix);
			return false;
		case 4:
			*path = kCache;
			return false;
		default:
			*path = fuzz::ObjectPath(data, "");
			return false;
	}
}

// The answer to a call made by its own signature: no error, and the reply
// in the signature the method or property has.
void CheckAnswer(sd_bus_message* answer, const char* signature, const char* variant)
{
	const sd_bus_error* error = sd_bus_message_get_error(answer);
	if (error != nullptr)
		fprintf(stderr, "error %s: %s\n", error->name, error->message);
	FUZZ_CHECK(error == nullptr);
	const char* got = sd_bus_message_get_signature(answer, 1);
	FUZZ_CHECK(got != nullptr && strcmp(got, signature) == 0);
	if (variant != nullptr)
		FUZZ_CHECK(sd_bus_message_enter_container(answer, 'v', variant) > 0);
}

void OneCall(FuzzedDataProvider& data)
{
	fuzz::Peer& peer = sFixture->peer;
	std::string path;
	uint32 id = 0;
	bool known = PickPath(data, &path, &id);
	platform::dbus::Message call;
	const char* expected = nullptr; // the reply's signature, when it must be one
	const char* variant = nullptr;
	switch (data.ConsumeIntegralInRange(0, 4)) {
		case 0: {
			const Property& property = data.PickValueInArray(kProperties);
			FUZZ_CHECK(
			    peer.NewCall(&call, path.c_str(), "org.freedesktop.DBus.Properties", "Get") >= 0);
			bool odd = data.ConsumeBool();
			std::string name = odd ? fuzz::ValidText(data, 24) : property.name;
			if (sd_bus_message_append(call.Get(), "ss", property.interface, name.c_str()) < 0)
				return;
			if (known && !odd && Has(id, property.interface)) {
				expected = "v";
				variant = property.type;
			}
			break;
		}
		case 1: {
			const Property& property = data.PickValueInArray(kProperties);
			FUZZ_CHECK(peer.NewCall(&call, path.c_str(), "org.freedesktop.DBus.Properties",
			               data.ConsumeBool() ? "GetAll" : "Set") >= 0);
			const char* member = sd_bus_message_get_member(call.Get());
			bool getAll = strcmp(member, "GetAll") == 0;
			int result = sd_bus_message_append(call.Get(), "s", property.interface);
			if (result >= 0 && !getAll)
				result = fuzz::AppendArguments(call.Get(), "sv", data);
			if (result < 0)
				return;
			if (getAll && known && Has(id, property.interface))
				expected = "a{sv}";
			break;
		}
		case 2:
			FUZZ_CHECK(peer.NewCall(&call, path.c_str(), "org.freedesktop.DBus.Introspectable",
			               "Introspect") >= 0);
			if (known)
				expected = "s";
			break;
		default: {
			const Method& method = data.PickValueInArray(kMethods);
			bool odd = data.ConsumeIntegralInRange(0, 7) == 0;
			const char* signature = odd ? data.PickValueInArray(kOddSignatures) : method.in;
			FUZZ_CHECK(peer.NewCall(&call, path.c_str(), method.interface, method.member) >= 0);
			if (fuzz::AppendArguments(call.Get(), signature, data) < 0)
				return;
			bool mine = strcmp(method.interface, kCacheInterface) == 0
			                ? path == kCache
			                : known && Has(id, method.interface);
			if (mine && strcmp(signature, method.in) == 0)
				expected = method.out;
			break;
		}
	}
	platform::dbus::Message answer;
	FUZZ_CHECK(peer.Call(call.Get(), &answer));
	if (expected != nullptr)
		CheckAnswer(answer.Get(), expected, variant);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
	sFixture = new Fixture();
	FUZZ_CHECK(sFixture->objects.Registered());
	FUZZ_CHECK(
	    sd_bus_add_filter(sFixture->peer.Get(), sFixture->filter.Put(), Heard, sFixture) >= 0);
	sFixture->objects.Adopt(AlertTree());
	sFixture->peer.Settle();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
	FuzzedDataProvider data(bytes, size);
	// The window is made afresh, so that each input starts alike, and then
	// draws once more.
	sFixture->objects.Forget(kSettingsWindow);
	std::shared_ptr<WindowTree> made = SettingsTree(data);
	sFixture->objects.Adopt(made);
	sFixture->peer.Settle();
	sFixture->changes.clear();
	std::shared_ptr<WindowTree> drawn = SettingsTree(data);
	sFixture->objects.Adopt(drawn);
	sFixture->peer.Settle();
	auto text = [](const WindowTree& tree) {
		for (const Node& node : tree.nodes) {
			if (node.id == kTextId)
				return node.text;
		}
		return std::string();
	};
	CheckChanges(text(*made), text(*drawn));

	int calls = data.ConsumeIntegralInRange(1, 4);
	for (int i = 0; i < calls && data.remaining_bytes() > 0; i++)
		OneCall(data);
	return 0;
}
