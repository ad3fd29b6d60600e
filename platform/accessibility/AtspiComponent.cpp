// org.a11y.atspi.Component: where a window or an object of it is on the
// screen, what is under a point, and taking the focus.
#include "AtspiInterfaces.h"
#include "Reply.h"

namespace platform::accessibility::atspi {

namespace {

// Tests only that there is a node, not that its state is showing; the root is what this leaves
// out.
bool IsShown(const Found& found)
{
	return found.node != nullptr;
}

int Contains(sd_bus_message* m, void* userdata, sd_bus_error* error)
{
	return WithNode<IsShown>(m, userdata, error, [&](AtspiObjects&, const Found& found) {
		int32 x = 0;
		int32 y = 0;
		uint32 coordType = 0;
		int result = sd_bus_message_read(m, "iiu", &x, &y, &coordType);
		if (result < 0)
			return result;
		// The rectangle is brought into the coordinates the client's point is in, so the point
		// itself needs no conversion.
		bool inside = Extents(found, coordType).Contains(BPoint(x, y));
		return sd_bus_reply_method_return(m, "b", inside);
	});
}

// The deepest showing object under the point, the last child on top; null
// for none. A selected tab's page lies below the tab, not inside it: where
// no child holds the point, the point is looked for in that page.
const Node* Under(const AtspiObjects& objects, const Found& found, BPoint point, uint32 coordType)
{
	// Stays null when no descendant holds the point: the object asked about is never its own
	// answer.
	const Node* hit = nullptr;
	Found at = found;
	// The bound ends the walk even if the children's ids were to lead round in a circle.
	for (int depth = 0; depth < 64 && at.node != nullptr; depth++) {
		bool inside = false;
		Found next;
		for (auto child = at.node->children.rbegin(); child != at.node->children.rend(); child++) {
			Found candidate;
			// An id that the objects no longer know is passed over like a child that is not
			// showing.
			if (!objects.FindId(*child, &candidate) ||
			    (candidate.node->states & StateBit(kStateShowing)) == 0)
				continue;
			if (Extents(candidate, coordType).Contains(point)) {
				// A child that holds the point replaces a selected tab remembered earlier in this
				// loop and ends the search on this level.
				next = candidate;
				inside = true;
				break;
			}
			// Only remembered, as a child still to come may hold the point. Say a tab covers y 0
			// to 20, its page 21 to 200, and the point is at y 100: no child on this level holds
			// it, so the walk steps into the tab, and the next round finds the page among the
			// tab's children.
			if (next.node == nullptr && candidate.node->role == kRolePageTab &&
			    (candidate.node->states & StateBit(kStateSelected)) != 0)
				next = candidate;
		}
		if (next.node == nullptr)
			break;
		at = next;
		// A tab entered only on the way to its page is not a hit. If nothing in it holds the
		// point, the last object that did remains the answer.
		if (inside)
			hit = next.node;
	}
	return hit;
}

int GetAccessibleAtPoint(sd_bus_message* m, void* userdata, sd_bus_error* error)
{
	return WithNode<IsShown>(m, userdata, error, [&](AtspiObjects& objects, const Found& found) {
		int32 x = 0;
		int32 y = 0;
		uint32 coordType = 0;
		int result = sd_bus_message_read(m, "iiu", &x, &y, &coordType);
		if (result < 0)
			return result;
		const Node* hit = Under(objects, found, BPoint(x, y), coordType);
		return dbus::SendReply(m, [&](sd_bus_message* reply) {
			// Finding nothing is no error: the client gets the null reference.
			if (hit != nullptr)
				return AppendReference(reply, objects.UniqueName(), objects.PathOf(hit->id));
			return AppendNull(reply);
		});
	});
}

int GetExtents(sd_bus_message* m, void* userdata, sd_bus_error* error)
{
	return WithNode<IsShown>(m, userdata, error, [&](AtspiObjects&, const Found& found) {
		uint32 coordType = 0;
		int result = sd_bus_message_read(m, "u", &coordType);
		if (result < 0)
			return result;
		return ReplyExtents(m, "(iiii)", Extents(found, coordType));
	});
}

int GetPosition(sd_bus_message* m, void* userdata, sd_bus_error* error)
{
	return WithNode<IsShown>(m, userdata, error, [&](AtspiObjects&, const Found& found) {
		uint32 coordType = 0;
		int result = sd_bus_message_read(m, "u", &coordType);
		if (result < 0)
			return result;
		BRect rect = Extents(found, coordType);
		return sd_bus_reply_method_return(m, "ii", Pixels(rect.left), Pixels(rect.top));
	});
}

int GetSize(sd_bus_message* m, void* userdata, sd_bus_error* error)
{
	return WithNode<IsShown>(m, userdata, error, [&](AtspiObjects&, const Found& found) {
		// A size is the same in any coordinates, so the call has no type to read. The edges of a
		// BRect are both inside it: from left 10 to right 19 Width() is 9, and the size is 10
		// pixels.
		BRect rect = found.node->extents;
		return sd_bus_reply_method_return(
		    m, "ii", Pixels(rect.Width() + 1), Pixels(rect.Height() + 1));
	});
}

int GetLayer(sd_bus_message* m, void* userdata, sd_bus_error* error)
{
	return WithNode<IsShown>(m, userdata, error, [&](AtspiObjects&, const Found& found) {
		// A window is of the window layer, what is in it of the widget layer.
		return sd_bus_reply_method_return(m, "u", found.node->parent == 0 ? 7u : 3u);
	});
}

int GetMDIZOrder(sd_bus_message* m, void*, sd_bus_error*)
{
	return sd_bus_reply_method_return(m, "n", static_cast<int16_t>(0));
}

int GrabFocus(sd_bus_message* m, void* userdata, sd_bus_error* error)
{
	return WithNode<IsShown>(m, userdata, error, [&](AtspiObjects&, const Found& found) {
		// An object that cannot take the focus is answered false without its window being asked.
		// True says that GrabFocus() accepted the request, not that the focus has moved.
		bool asked = (found.node->states & StateBit(kStateFocusable)) != 0 &&
		             accessibility::GrabFocus(*found.tree, *found.node);
		return sd_bus_reply_method_return(m, "b", asked);
	});
}

int GetAlpha(sd_bus_message* m, void*, sd_bus_error*)
{
	return sd_bus_reply_method_return(m, "d", 1.0);
}

// Moving and sizing is the window manager's and the program's.
int Refuse(sd_bus_message* m, void*, sd_bus_error*)
{
	// Answers false without reading the arguments, which is why one handler can serve five methods
	// with different signatures.
	return sd_bus_reply_method_return(m, "b", false);
}

// The signatures here have to match the format strings in the handlers: sd-bus checks a call's
// arguments against them before the handler runs.
const sd_bus_vtable kTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Contains", "iiu", "b", Contains, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD(
        "GetAccessibleAtPoint", "iiu", "(so)", GetAccessibleAtPoint, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetExtents", "u", "(iiii)", GetExtents, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetPosition", "u", "ii", GetPosition, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetSize", "", "ii", GetSize, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetLayer", "", "u", GetLayer, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetMDIZOrder", "", "n", GetMDIZOrder, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GrabFocus", "", "b", GrabFocus, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetAlpha", "", "d", GetAlpha, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SetExtents", "iiiiu", "b", Refuse, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SetPosition", "iiu", "b", Refuse, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SetSize", "ii", "b", Refuse, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("ScrollTo", "u", "b", Refuse, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("ScrollToPoint", "uii", "b", Refuse, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

} // namespace

// Windows and the objects in them have this interface; the application's root, having no node,
// does not.
const Interface kComponent = {"org.a11y.atspi.Component", kTable, IsShown, FindObject<IsShown>};

} // namespace platform::accessibility::atspi
