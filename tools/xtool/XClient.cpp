/*
 * Asks an X server about windows, properties, selections, grabs and pixels through xcb, turning
 * request and reply pairs into plain blocking calls. OpenConnection serves both classes, and each
 * object owns its connection and closes it in its destructor. Name searches walk the tree from the
 * root and fetch details only for a match, while Screenshot and ShowsDrawing build on Capture,
 * which reads the root window. A query that gets no reply, as when a window vanishes midway, ends
 * in an empty result or false. Requests that have no reply are buffered, so they are followed by
 * Sync() or a flush.
 */
#include "XClient.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>

#include <platform/Png.h>

namespace e2e {

namespace {

// xcb allocates replies with malloc, so they must go back through free(); the default deleter of
// unique_ptr would use delete.
template <typename T> struct FreeDeleter {
	void operator()(T* pointer) const { free(pointer); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter<T>>;

// The result points into the setup data that the connection owns, so it must not be used after
// xcb_disconnect. A number past the last screen gives null.
const xcb_screen_t* ScreenOf(xcb_connection_t* connection, int number)
{
	xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
	for (int i = 0; it.rem > 0; i++, xcb_screen_next(&it)) {
		if (i == number)
			return it.data;
	}
	return nullptr;
}

// A connection to the display and its default screen; null when either is
// not to be had.
xcb_connection_t* OpenConnection(const std::string& display, const xcb_screen_t** screen)
{
	// xcb_connect fills this in from the display string: ":0.1" gives screen 1, ":0" gives 0.
	int number = 0;
	xcb_connection_t* connection = xcb_connect(display.c_str(), &number);
	// xcb_connect reports failure through an error state on a connection object, not through null,
	// and even a failed object has to be disconnected to free it.
	if (connection == nullptr || xcb_connection_has_error(connection) != 0) {
		if (connection != nullptr)
			xcb_disconnect(connection);
		return nullptr;
	}
	*screen = ScreenOf(connection, number);
	if (*screen == nullptr) {
		xcb_disconnect(connection);
		return nullptr;
	}
	return connection;
}

} // namespace

// Copies what it needs out of the screen record. The size is the one at connect time, and Capture
// clips to it from then on.
XClient::XClient(xcb_connection_t* connection, const xcb_screen_t* screen)
    : fConnection(connection), fRoot(screen->root), fWidth(screen->width_in_pixels),
      fHeight(screen->height_in_pixels), fRootDepth(screen->root_depth)
{
}

std::unique_ptr<XClient> XClient::Connect(const std::string& display)
{
	const xcb_screen_t* screen = nullptr;
	xcb_connection_t* connection = OpenConnection(display, &screen);
	if (connection == nullptr)
		return nullptr;
	// The constructor is private, out of reach of std::make_unique. From here on the object owns
	// the connection.
	return std::unique_ptr<XClient>(new XClient(connection, screen));
}

XClient::~XClient()
{
	xcb_disconnect(fConnection);
}

// The 0 (only_if_exists) makes the server create an atom it does not know yet, so XCB_NONE means
// that the request failed, not that the name is new. Each call costs a round trip.
xcb_atom_t XClient::Atom(const std::string& name)
{
	Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(fConnection,
	    xcb_intern_atom(fConnection, 0, static_cast<uint16_t>(name.size()), name.c_str()),
	    nullptr));
	return reply ? reply->atom : XCB_NONE;
}

// Appends the descendants of `window` depth first, each one ahead of its own children; `window`
// itself is left out. A window destroyed during the walk gives no reply, and its subtree is
// skipped.
void XClient::_Collect(xcb_window_t window, std::vector<xcb_window_t>* all)
{
	Reply<xcb_query_tree_reply_t> tree(
	    xcb_query_tree_reply(fConnection, xcb_query_tree(fConnection, window), nullptr));
	if (!tree)
		return;
	xcb_window_t* children = xcb_query_tree_children(tree.get());
	int count = xcb_query_tree_children_length(tree.get());
	for (int i = 0; i < count; i++) {
		all->push_back(children[i]);
		_Collect(children[i], all);
	}
}

std::string XClient::_Name(xcb_window_t window)
{
	xcb_atom_t names[] = {Atom("_NET_WM_NAME"), XCB_ATOM_WM_NAME};
	// WM_NAME gets its turn when _NET_WM_NAME is missing, empty or not made of bytes. The length
	// of 256 counts 4-byte units, so names are cut after 1024 bytes.
	for (xcb_atom_t property : names) {
		Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(fConnection,
		    xcb_get_property(fConnection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
		    nullptr));
		if (reply && reply->format == 8 && xcb_get_property_value_length(reply.get()) > 0) {
			return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
			    static_cast<size_t>(xcb_get_property_value_length(reply.get())));
		}
	}
	return std::string();
}

std::optional<WindowInfo> XClient::Info(xcb_window_t window)
{
	Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
	    fConnection, xcb_get_window_attributes(fConnection, window), nullptr));
	Reply<xcb_get_geometry_reply_t> geometry(
	    xcb_get_geometry_reply(fConnection, xcb_get_geometry(fConnection, window), nullptr));
	// Geometry gives a position relative to the parent. Translating the window's own point 0,0 to
	// the root gives the place on the screen, however deep the window is nested.
	Reply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
	    fConnection, xcb_translate_coordinates(fConnection, window, fRoot, 0, 0), nullptr));
	Reply<xcb_query_tree_reply_t> tree(
	    xcb_query_tree_reply(fConnection, xcb_query_tree(fConnection, window), nullptr));
	// The window can go away between these requests, so a single missing reply discards the whole
	// answer instead of returning a half-filled one.
	if (!attributes || !geometry || !origin || !tree)
		return std::nullopt;
	WindowInfo info;
	info.id = window;
	info.name = _Name(window);
	info.x = origin->dst_x;
	info.y = origin->dst_y;
	info.width = geometry->width;
	info.height = geometry->height;
	info.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
	info.parent = tree->parent;
	return info;
}

std::vector<WindowInfo> XClient::FindByName(const std::string& name)
{
	std::vector<xcb_window_t> all;
	_Collect(fRoot, &all);
	std::vector<WindowInfo> viewable;
	std::vector<WindowInfo> hidden;
	for (xcb_window_t window : all) {
		if (_Name(window) != name)
			continue;
		std::optional<WindowInfo> info = Info(window);
		if (!info)
			continue; // gone meanwhile
		(info->viewable ? viewable : hidden).push_back(*info);
	}
	// FindViewable looks at the first entry alone and relies on this order.
	viewable.insert(viewable.end(), hidden.begin(), hidden.end());
	return viewable;
}

std::optional<WindowInfo> XClient::FindViewable(const std::string& name)
{
	std::vector<WindowInfo> found = FindByName(name);
	if (found.empty() || !found.front().viewable)
		return std::nullopt;
	return found.front();
}

std::string XClient::ClassOf(xcb_window_t window)
{
	Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(fConnection,
	    xcb_get_property(fConnection, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256),
	    nullptr));
	if (!reply || reply->format != 8)
		return std::string();
	std::string value(static_cast<const char*>(xcb_get_property_value(reply.get())),
	    static_cast<size_t>(xcb_get_property_value_length(reply.get())));
	// The property holds two strings, each ended by a NUL: "xterm\0XTerm\0" splits at 5, the rest
	// "XTerm\0" loses its last byte, and the result is "xterm/XTerm". A value without any NUL is
	// returned whole.
	size_t split = value.find('\0');
	if (split == std::string::npos)
		return value;
	std::string klass = value.substr(split + 1);
	if (!klass.empty() && klass.back() == '\0')
		klass.pop_back();
	return value.substr(0, split) + "/" + klass;
}

uint32_t XClient::PidOf(xcb_window_t window)
{
	Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(fConnection,
	    xcb_get_property(fConnection, 0, window, Atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 0, 1),
	    nullptr));
	// A window without the property still gets a reply, but with format 0. The length is in bytes,
	// so 4 stands for the one value asked for.
	if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4)
		return 0;
	return *static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
}

std::vector<uint32_t> XClient::Values32(
    xcb_window_t window, const std::string& property, uint32_t max)
{
	Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(fConnection,
	    xcb_get_property(fConnection, 0, window, Atom(property), XCB_GET_PROPERTY_TYPE_ANY, 0, max),
	    nullptr));
	if (!reply || reply->format != 32)
		return {};
	const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
	// The length is in bytes and the values are 4 bytes each: 12 bytes make 3 values.
	return std::vector<uint32_t>(values, values + xcb_get_property_value_length(reply.get()) / 4);
}

// Reads at most 1024 units of 4 bytes, that is 4096 bytes; anything longer is cut there. A
// property of 16- or 32-bit values gives an empty string.
std::string XClient::Bytes(xcb_window_t window, xcb_atom_t property)
{
	Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(fConnection,
	    xcb_get_property(fConnection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
	    nullptr));
	if (!reply || reply->format != 8)
		return std::string();
	return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
	    static_cast<size_t>(xcb_get_property_value_length(reply.get())));
}

xcb_window_t XClient::SelectionOwner(const std::string& selection)
{
	Reply<xcb_get_selection_owner_reply_t> reply(xcb_get_selection_owner_reply(
	    fConnection, xcb_get_selection_owner(fConnection, Atom(selection)), nullptr));
	return reply ? reply->owner : XCB_NONE;
}

bool XClient::PointerGrabbedByOther()
{
	Reply<xcb_grab_pointer_reply_t> reply(xcb_grab_pointer_reply(fConnection,
	    xcb_grab_pointer(fConnection, 0, fRoot, XCB_EVENT_MASK_BUTTON_PRESS, XCB_GRAB_MODE_ASYNC,
	        XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
	    nullptr));
	// No reply counts as not grabbed. The matching ungrab call is handed over so that the pointer
	// and the keyboard can share one check.
	return reply && _HeldByOther(reply->status, xcb_ungrab_pointer);
}

bool XClient::KeyboardGrabbedByOther()
{
	Reply<xcb_grab_keyboard_reply_t> reply(xcb_grab_keyboard_reply(fConnection,
	    xcb_grab_keyboard(
	        fConnection, 0, fRoot, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
	    nullptr));
	return reply && _HeldByOther(reply->status, xcb_ungrab_keyboard);
}

bool XClient::_HeldByOther(
    uint8_t status, xcb_void_cookie_t (*ungrab)(xcb_connection_t*, xcb_timestamp_t))
{
	if (status == XCB_GRAB_STATUS_SUCCESS) {
		// Success means nobody else held it, but now this client does. Sync() makes sure the
		// server has handled the release before the caller goes on; left in the buffer, it would
		// keep input from the other clients.
		ungrab(fConnection, XCB_CURRENT_TIME);
		Sync();
		return false;
	}
	// The remaining statuses, such as a window that is not viewable, say nothing about another
	// holder and count as false.
	return status == XCB_GRAB_STATUS_ALREADY_GRABBED || status == XCB_GRAB_STATUS_FROZEN;
}

bool XClient::SendDeleteWindow(xcb_window_t window)
{
	xcb_client_message_event_t event;
	// The whole event goes over the wire, so fields not set below must be zero rather than stray
	// stack bytes.
	memset(&event, 0, sizeof(event));
	event.response_type = XCB_CLIENT_MESSAGE;
	event.format = 32;
	event.window = window;
	event.type = Atom("WM_PROTOCOLS");
	event.data.data32[0] = Atom("WM_DELETE_WINDOW");
	event.data.data32[1] = XCB_CURRENT_TIME;
	// With an empty event mask the server delivers the event to the client that created the
	// window. The checked form lets a window that no longer exists be reported; true means the
	// event was accepted, not that the window has closed.
	xcb_void_cookie_t cookie = xcb_send_event_checked(
	    fConnection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
	xcb_generic_error_t* error = xcb_request_check(fConnection, cookie);
	free(error);
	return error == nullptr;
}

std::optional<Image> XClient::Capture()
{
	return Capture(0, 0, fWidth, fHeight);
}

std::optional<Image> XClient::Capture(int x, int y, int width, int height)
{
	// Only what lies on the screen.
	int right = std::min(x + width, fWidth);
	int bottom = std::min(y + height, fHeight);
	// The right and bottom edges were worked out from the unclipped x and y, so the part off the
	// screen is lost, not shifted: x = -10 with width 50 gives right = 40, then x = 0 and width =
	// 40.
	x = std::max(x, 0);
	y = std::max(y, 0);
	width = right - x;
	height = bottom - y;
	if (width <= 0 || height <= 0)
		return std::nullopt;
	// Only the 32 bits a pixel of a 24- or 32-bit screen are read here.
	const xcb_setup_t* setup = xcb_get_setup(fConnection);
	// Depth alone does not tell how pixels are stored; the server's format list does. The rows are
	// copied below as they come, so other layouts are turned down here.
	bool fourBytes = false;
	for (xcb_format_iterator_t it = xcb_setup_pixmap_formats_iterator(setup); it.rem > 0;
	     xcb_format_next(&it)) {
		if (it.data->depth == fRootDepth)
			fourBytes = it.data->bits_per_pixel == 32;
	}
	if (!fourBytes || (fRootDepth != 24 && fRootDepth != 32) ||
	    setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
		return std::nullopt;
	Reply<xcb_get_image_reply_t> reply(xcb_get_image_reply(fConnection,
	    xcb_get_image(fConnection, XCB_IMAGE_FORMAT_Z_PIXMAP, fRoot, static_cast<int16_t>(x),
	        static_cast<int16_t>(y), static_cast<uint16_t>(width), static_cast<uint16_t>(height),
	        ~0u),
	    nullptr));
	if (!reply)
		return std::nullopt;
	size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
	// Keeps the memcpy below within the reply: 10 by 10 pixels need 400 bytes.
	if (static_cast<size_t>(xcb_get_image_data_length(reply.get())) < count * 4)
		return std::nullopt;
	Image image;
	image.width = width;
	image.height = height;
	image.pixels.resize(count);
	memcpy(image.pixels.data(), xcb_get_image_data(reply.get()), count * 4);
	// The screen has no alpha: every pixel is opaque.
	for (uint32_t& pixel : image.pixels)
		pixel |= 0xff000000u;
	return image;
}

bool XClient::Screenshot(const std::string& path)
{
	return Screenshot(path, 0, 0, fWidth, fHeight);
}

bool XClient::Screenshot(const std::string& path, int x, int y, int width, int height)
{
	// The picture has the clipped size, so a rectangle partly off the screen gives a smaller file,
	// and one wholly outside gives false.
	std::optional<Image> image = Capture(x, y, width, height);
	if (!image)
		return false;
	return platform::WritePng(path.c_str(), image->pixels.data(), image->width, image->height,
	           image->width) == B_OK;
}

bool XClient::ShowsDrawing(const WindowInfo& window, size_t colours)
{
	std::optional<Image> image = Capture(window.x, window.y, window.width, window.height);
	if (!image)
		return false;
	std::set<uint32_t> seen;
	for (uint32_t pixel : image->pixels) {
		// Only a colour not seen before can raise the count, and the scan stops at the first one
		// too many: with colours = 3, at the fourth. The pixels come from the screen, so a window
		// lying on top is counted too.
		if (seen.insert(pixel).second && seen.size() > colours)
			return true;
	}
	return false;
}

void XClient::SetBackground(uint32_t rgb)
{
	const uint32_t values[] = {rgb};
	xcb_change_window_attributes(fConnection, fRoot, XCB_CW_BACK_PIXEL, values);
	// A new background pixel does not repaint what is already there; clearing does. A width and
	// height of 0 reach to the window's far edges.
	xcb_clear_area(fConnection, 0, fRoot, 0, 0, 0, 0);
	Sync();
}

void XClient::Sync()
{
	// The server handles a client's requests in order, so the reply to this cheap query proves
	// that the earlier ones are done. The answer itself is thrown away.
	free(xcb_get_input_focus_reply(fConnection, xcb_get_input_focus(fConnection), nullptr));
}

CountingWindow::CountingWindow(xcb_connection_t* connection, xcb_window_t window)
    : fConnection(connection), fWindow(window)
{
}

std::unique_ptr<CountingWindow> CountingWindow::Open(
    const std::string& display, int x, int y, int width, int height)
{
	const xcb_screen_t* screen = nullptr;
	xcb_connection_t* connection = OpenConnection(display, &screen);
	if (connection == nullptr)
		return nullptr;
	xcb_window_t window = xcb_generate_id(connection);
	// The values must stand in the order of their mask bits, lowest first: the background pixel,
	// then the event mask.
	const uint32_t values[] = {0x00ffcc66u,
	    XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_KEY_PRESS};
	xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root,
	    static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<uint16_t>(width),
	    static_cast<uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
	    XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
	const char title[] = "Click Counter";
	xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME,
	    XCB_ATOM_STRING, 8, sizeof(title) - 1, title);
	xcb_map_window(connection, window);
	// Sends the requests without waiting for them, so the window may not be on the screen yet when
	// Open returns; Shown() tells when it is.
	xcb_flush(connection);
	return std::unique_ptr<CountingWindow>(new CountingWindow(connection, window));
}

CountingWindow::~CountingWindow()
{
	xcb_destroy_window(fConnection, fWindow);
	xcb_disconnect(fConnection);
}

void CountingWindow::_Drain()
{
	// Events the server sent ahead of this reply are read in along with it, so the polling below
	// finds them without waiting for new ones.
	free(xcb_get_input_focus_reply(fConnection, xcb_get_input_focus(fConnection), nullptr));
	while (xcb_generic_event_t* event = xcb_poll_for_event(fConnection)) {
		// The top bit marks events sent by another client; masking it off counts those like real
		// ones.
		switch (event->response_type & 0x7f) {
			case XCB_BUTTON_PRESS:
				fPresses++;
				break;
			case XCB_EXPOSE:
				// Stays set from the first Expose on, even if the window is covered or unmapped
				// later.
				fExposed = true;
				break;
		}
		free(event);
	}
}

bool CountingWindow::Shown()
{
	_Drain();
	return fExposed;
}

int CountingWindow::Presses()
{
	_Drain();
	return fPresses;
}

} // namespace e2e
