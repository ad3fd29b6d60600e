// The windows' trees as objects of the accessibility protocol, on one
// connection to the accessibility bus.
//
// The application's root is /org/a11y/atspi/accessible/root; every window
// and object of a window's tree is /org/a11y/atspi/accessible/<id>. Each
// carries Accessible and Component; objects that do something, Action;
// text controls, Text and EditableText; progress bars, Value; the root,
// Application. Each interface is a file of its own (AtspiInterfaces.h).
// Answers come from the last tree each window sent; what a client asks to
// be done goes to the window (AccessibleTree.h). A new tree is compared
// with the last one, and what changed is told as events. All on the thread
// that serves the bus.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "AccessibleTree.h"
#include "BusTypes.h"
#include "Holders.h"

namespace platform::dbus {
class Bus;
}

namespace platform::accessibility {

class AtspiObjects {
public:
	// Registers the objects on `bus`, which outlives them; Registered()
	// says whether sd-bus took them.
	explicit AtspiObjects(dbus::Bus& bus);
	~AtspiObjects();
	AtspiObjects(const AtspiObjects&) = delete;
	AtspiObjects& operator=(const AtspiObjects&) = delete;

	bool Registered() const { return !fSlots.empty(); }
	// The registry's desktop, the root's parent.
	void SetDesktop(const std::string& name, const std::string& path);
	// A window's new tree, and what changed told.
	void Adopt(std::shared_ptr<const WindowTree> tree);
	void Forget(int32 window);

	// For the protocol's handlers.
	struct Found {
		const WindowTree* tree = nullptr; // null: the root
		const Node* node = nullptr;
	};
	bool Find(const char* path, Found* found) const;
	// The same for an object of a tree, by its id.
	bool FindId(uint32 id, Found* found) const;
	std::string PathOf(uint32 id) const;
	const std::string& UniqueName() const { return fUniqueName; }
	const std::string& DesktopName() const { return fDesktopName; }
	const std::string& DesktopPath() const { return fDesktopPath; }
	// The root's children, in the order the windows came.
	std::vector<const WindowTree*> Windows() const;
	std::string ApplicationName() const;
	int32 ApplicationId() const { return fApplicationId; }
	void SetApplicationId(int32 id) { fApplicationId = id; }

private:
	void _Index(const WindowTree& tree);
	// An object that comes with the focus already on it.
	void _EmitFocusedOnArrival(const Node& node);
	void _Compare(const WindowTree* old, const WindowTree& tree);
	void _Emit(const char* path, const char* interface, const char* member, const char* detail,
	    int32 detail1, int32 detail2, char type, const void* value);
	void _EmitChildAdded(const WindowTree& tree, bool added);

	sd_bus* fBus;
	std::vector<dbus::Slot> fSlots;
	std::string fUniqueName;
	std::string fDesktopName = "org.a11y.atspi.Registry";
	std::string fDesktopPath = "/org/a11y/atspi/accessible/root";
	int32 fApplicationId = 0;

	std::vector<int32> fOrder;
	std::map<int32, std::shared_ptr<const WindowTree>> fTrees;
	struct Place {
		int32 window;
		size_t index;
	};
	std::map<uint32, Place> fIndex;
};

} // namespace platform::accessibility
