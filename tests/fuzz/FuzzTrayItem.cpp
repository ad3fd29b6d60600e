// Any bytes as what a panel asks of the tray host's items on the bus: the
// StatusNotifierItem's methods and properties and its dbusmenu's, with
// arguments of the right types and odd values (ids, depths, property
// names, events, long lists), or of the wrong types. One item's menu is
// known; the other's view never opens a menu, so that its questions wait
// and are answered by the view's answer or by the wait running out.
//
// Every call is answered, also one that waited for the view. A call by its
// own signature is answered in the method's reply signature, or for a
// menu's call with an error that says why (an unknown item, too many
// names or questions at once); the item's own methods never fail.
#include <stdint.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <OS.h>

#include "FuzzArguments.h"
#include "FuzzCheck.h"
#include "FuzzPeer.h"
#include "StatusNotifierItem.h"

using namespace platform::sni;
using platform::PresentedMenuItem;

namespace {

constexpr const char* kItem = "org.kde.StatusNotifierItem";
constexpr const char* kMenu = "com.canonical.dbusmenu";
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";

using fuzz::Method;
using fuzz::Property;

// clang-format off
const Method kMethods[] = {
	{kItem, "Activate", "ii", ""},
	{kItem, "SecondaryActivate", "ii", ""},
	{kItem, "ContextMenu", "ii", ""},
	{kItem, "Scroll", "is", ""},
	{kMenu, "GetLayout", "iias", "u(ia{sv}av)"},
	{kMenu, "GetGroupProperties", "aias", "a(ia{sv})"},
	{kMenu, "GetProperty", "is", "v"},
	{kMenu, "Event", "isvu", ""},
	{kMenu, "EventGroup", "a(isvu)", "ai"},
	{kMenu, "AboutToShow", "i", "b"},
	{kMenu, "AboutToShowGroup", "ai", "aiai"},
};

const Property kProperties[] = {
	{kItem, "Category", "s"}, {kItem, "Id", "s"}, {kItem, "Title", "s"}, {kItem, "Status", "s"},
	{kItem, "WindowId", "i"}, {kItem, "IconName", "s"}, {kItem, "IconThemePath", "s"},
	{kItem, "IconPixmap", "a(iiay)"}, {kItem, "OverlayIconName", "s"},
	{kItem, "OverlayIconPixmap", "a(iiay)"}, {kItem, "AttentionIconName", "s"},
	{kItem, "AttentionIconPixmap", "a(iiay)"}, {kItem, "AttentionMovieName", "s"},
	{kItem, "ToolTip", "(sa(iiay)ss)"}, {kItem, "ItemIsMenu", "b"}, {kItem, "Menu", "o"},
	{kMenu, "Version", "u"}, {kMenu, "TextDirection", "s"}, {kMenu, "Status", "s"},
	{kMenu, "IconThemePath", "as"},
};

// What a menu's call may fail with, and why: an item that is not there,
// more names or ids than one call may ask for, or too many questions
// waiting at once.
const char* const kMenuErrors[] = {
	"org.freedesktop.DBus.Error.InvalidArgs",
	"System.Error.E2BIG",
	"org.freedesktop.DBus.Error.LimitsExceeded",
};
// clang-format on

constexpr const char* kOddSignatures[] = {"", "i", "ii", "s", "is", "iias", "ai", "aias", "v"};

// The rows of the tray view's menu, as two versions of it.
std::vector<PresentedMenuItem> Rows(bool other)
{
	std::vector<PresentedMenuItem> rows(other ? 3 : 6);
	const char* const labels[] = {
	    "Take a _break now", "", "Postpone", "Start at login", "Settings\xe2\x80\xa6", "Quit"};
	for (size_t i = 0; i < rows.size(); i++) {
		rows[i].label = other ? "Resume" : labels[i];
		rows[i].separator = !other && i == 1;
		rows[i].enabled = i != 2;
		rows[i].marked = i == 3;
		// A message to a target that is not there: a click is sent nowhere.
		rows[i].hasMessage = true;
		rows[i].message = BMessage('Mrow');
	}
	return rows;
}

class Owner : public ItemOwner {
public:
	void ItemClicked(int32, uint32, ClickMenu menu, BPoint) override
	{
		if (menu == ClickMenu::kCapture)
			wanted = true;
	}
	void ItemRegistered(int32, bool) override {}

	bool wanted = false;
};

// The item's drawing: a dot on the view's background.
ViewPixels Pixels()
{
	ViewPixels pixels;
	pixels.width = 16;
	pixels.height = 16;
	pixels.background = {216, 216, 216, 255};
	pixels.pixels.assign(16 * 16, 0xffd8d8d8);
	for (int32 y = 5; y < 11; y++) {
		for (int32 x = 5; x < 11; x++)
			pixels.pixels[static_cast<size_t>(y * 16 + x)] = 0xff2060c0;
	}
	return pixels;
}

struct Tray {
	fuzz::Peer peer;
	Owner owner;
	std::unique_ptr<StatusNotifierItem> item;
	bool menuKnown = false;
};

Tray* sTrays[2] = {};

Tray* MakeTray(int32 id, bool menuKnown)
{
	auto* tray = new Tray();
	std::string why;
	tray->item = StatusNotifierItem::Create(
	    id, "lullaway", "Lull_away", &tray->owner, tray->peer.TakeObjects(), &why);
	if (tray->item == nullptr)
		fprintf(stderr, "no item: %s\n", why.c_str());
	FUZZ_CHECK(tray->item != nullptr);
	tray->menuKnown = menuKnown;
	tray->item->SetPixels(Pixels());
	if (menuKnown)
		tray->item->SetMenu(Rows(false), true);
	tray->peer.Settle();
	return tray;
}

// A question waits for the view: the view answers, or the wait runs out.
void Answer(Tray& tray, FuzzedDataProvider& data)
{
	if (!tray.owner.wanted)
		return;
	tray.owner.wanted = false;
	if (data.ConsumeBool())
		tray.item->Expire(B_INFINITE_TIMEOUT);
	else
		tray.item->SetMenu(Rows(data.ConsumeBool()), tray.menuKnown);
}

void CheckAnswer(sd_bus_message* answer, const char* signature, const char* variant, bool menu)
{
	const sd_bus_error* error = sd_bus_message_get_error(answer);
	if (error != nullptr) {
		bool allowed = false;
		for (const char* name : kMenuErrors)
			allowed = allowed || (menu && strcmp(error->name, name) == 0);
		if (!allowed)
			fprintf(stderr, "error %s: %s\n", error->name, error->message);
		FUZZ_CHECK(allowed);
		return;
	}
	const char* got = sd_bus_message_get_signature(answer, 1);
	FUZZ_CHECK(got != nullptr && strcmp(got, signature) == 0);
	if (variant != nullptr)
		FUZZ_CHECK(sd_bus_message_enter_container(answer, 'v', variant) > 0);
}

void OneCall(Tray& tray, FuzzedDataProvider& data)
{
	platform::dbus::Message call;
	const char* expected = nullptr;
	const char* variant = nullptr;
	bool menu = false;
	bool oddPath = data.ConsumeIntegralInRange(0, 15) == 0;
	std::string path;
	auto at = [&](const char* interface) {
		path = oddPath                         ? fuzz::ObjectPath(data, "")
		       : strcmp(interface, kItem) == 0 ? kItemPath
		                                       : kMenuPath;
		return path.c_str();
	};
	switch (data.ConsumeIntegralInRange(0, 3)) {
		case 0: {
			const Property& property = data.PickValueInArray(kProperties);
			bool getAll = data.ConsumeBool();
			FUZZ_CHECK(tray.peer.NewCall(&call, at(property.interface),
			               "org.freedesktop.DBus.Properties", getAll ? "GetAll" : "Get") >= 0);
			bool odd = data.ConsumeIntegralInRange(0, 7) == 0;
			std::string name = odd ? fuzz::ValidText(data, 24) : property.name;
			int result = sd_bus_message_append(call.Get(), "s", property.interface);
			if (result >= 0 && !getAll)
				result = sd_bus_message_append(call.Get(), "s", name.c_str());
			if (result < 0)
				return;
			if (!oddPath && (getAll || !odd)) {
				expected = getAll ? "a{sv}" : "v";
				variant = getAll ? nullptr : property.type;
			}
			break;
		}
		case 1:
			FUZZ_CHECK(tray.peer.NewCall(&call, at(data.ConsumeBool() ? kItem : kMenu),
			               "org.freedesktop.DBus.Introspectable", "Introspect") >= 0);
			if (!oddPath)
				expected = "s";
			break;
		default: {
			const Method& method = data.PickValueInArray(kMethods);
			bool odd = data.ConsumeIntegralInRange(0, 7) == 0;
			const char* signature = odd ? data.PickValueInArray(kOddSignatures) : method.in;
			FUZZ_CHECK(tray.peer.NewCall(
			               &call, at(method.interface), method.interface, method.member) >= 0);
			if (fuzz::AppendArguments(call.Get(), signature, data) < 0)
				return;
			if (!oddPath && strcmp(signature, method.in) == 0)
				expected = method.out;
			menu = strcmp(method.interface, kMenu) == 0;
			break;
		}
	}
	platform::dbus::Message answer;
	FUZZ_CHECK(tray.peer.Call(call.Get(), &answer, [&] { Answer(tray, data); }));
	if (expected != nullptr)
		CheckAnswer(answer.Get(), expected, variant, menu);
	// The view may still be asked, by a question answered without it.
	Answer(tray, data);
	tray.peer.Settle();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
	sTrays[0] = MakeTray(1, true);
	sTrays[1] = MakeTray(2, false);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
	FuzzedDataProvider data(bytes, size);
	// Each input starts from the same menu.
	sTrays[0]->item->SetMenu(Rows(false), true);
	sTrays[0]->peer.Settle();
	Tray& tray = *sTrays[data.ConsumeBool() ? 1 : 0];
	int calls = data.ConsumeIntegralInRange(1, 4);
	for (int i = 0; i < calls && data.remaining_bytes() > 0; i++)
		OneCall(tray, data);
	return 0;
}
