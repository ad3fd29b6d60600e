// A system tray manager of the test's own, for what a real one on this
// machine does not offer: a visual with alpha (_NET_SYSTEM_TRAY_VISUAL), and
// a restart at a moment the test chooses. It takes the tray selection,
// announces itself with MANAGER, and embeds each icon that asks to dock:
// reparented into its panel, mapped when _XEMBED_INFO says so, and told
// XEMBED_EMBEDDED_NOTIFY. Leaving (the destructor) closes its connection,
// which destroys the selection's window as a crashing manager's would.
//
// Like some real trays, it looks at an icon the moment it maps it, and
// passes over (leaves unembedded) one that shows nothing there; it can also
// be told to let the first requests pass unanswered.
#pragma once

#include <xcb/xcb.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "InternAtom.h"

namespace x11test {

class FakeTrayManager {
public:
	// `embeds` false: a manager that takes the selection and then ignores
	// every request, as a hung one does.
	FakeTrayManager(const std::string& display, bool offerArgb, bool embeds = true)
	    : fEmbeds(embeds)
	{
		fConnection = xcb_connect(display.c_str(), nullptr);
		if (xcb_connection_has_error(fConnection) != 0)
			return;
		xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(fConnection)).data;
		fRoot = screen->root;
		fSelection = _Atom("_NET_SYSTEM_TRAY_S0");
		fOpcode = _Atom("_NET_SYSTEM_TRAY_OPCODE");
		fXembed = _Atom("_XEMBED");
		fXembedInfo = _Atom("_XEMBED_INFO");
		fStop = _Atom("_LW_TEST_STOP");

		fPanel = xcb_generate_id(fConnection);
		const uint32_t panelValues[] = {0x404040, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
		xcb_create_window(fConnection, XCB_COPY_FROM_PARENT, fPanel, fRoot, 400, 0, 200, 40, 0,
		    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
		    XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, panelValues);
		xcb_map_window(fConnection, fPanel);

		fOwner = xcb_generate_id(fConnection);
		xcb_create_window(fConnection, XCB_COPY_FROM_PARENT, fOwner, fRoot, -1, -1, 1, 1, 0,
		    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
		if (offerArgb) {
			uint32_t visual = _ArgbVisual(screen);
			xcb_change_property(fConnection, XCB_PROP_MODE_REPLACE, fOwner,
			    _Atom("_NET_SYSTEM_TRAY_VISUAL"), XCB_ATOM_VISUALID, 32, 1, &visual);
		}
		xcb_set_selection_owner(fConnection, fOwner, fSelection, XCB_CURRENT_TIME);
		_SendManager();
		xcb_flush(fConnection);
		fThread = std::thread([this] { _Loop(); });
	}

	~FakeTrayManager()
	{
		if (fThread.joinable()) {
			_Send(fOwner, fOwner, fStop, 0, 0, 0);
			xcb_flush(fConnection);
			fThread.join();
		}
		xcb_disconnect(fConnection);
	}

	xcb_window_t Panel() const { return fPanel; }
	xcb_window_t Owner() const { return fOwner; }
	std::vector<xcb_window_t> Docked() const
	{
		std::lock_guard<std::mutex> lock(fLock);
		return fDocked;
	}
	// Dock requests heard, and icons passed over for showing nothing.
	int Requests() const { return fRequests; }
	int PassedOver() const { return fPassedOver; }
	// The next `count` dock requests go unanswered.
	void IgnoreRequests(int count) { fIgnore = count; }

private:
	xcb_atom_t _Atom(const char* name) { return InternAtom(fConnection, name); }

	// The last 32-bit TrueColor visual the server lists, as a composited
	// panel may offer one that is not the first.
	static uint32_t _ArgbVisual(xcb_screen_t* screen)
	{
		uint32_t found = 0;
		xcb_depth_iterator_t depths = xcb_screen_allowed_depths_iterator(screen);
		for (; depths.rem > 0; xcb_depth_next(&depths)) {
			if (depths.data->depth != 32)
				continue;
			xcb_visualtype_iterator_t v = xcb_depth_visuals_iterator(depths.data);
			for (; v.rem > 0; xcb_visualtype_next(&v)) {
				if (v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR)
					found = v.data->visual_id;
			}
		}
		return found;
	}

	void _Send(xcb_window_t destination, xcb_window_t window, xcb_atom_t type, uint32_t d0,
	    uint32_t d1, uint32_t d2, uint32_t d3 = 0, uint32_t d4 = 0, uint32_t mask = 0)
	{
		char buffer[32] = {};
		auto message = reinterpret_cast<xcb_client_message_event_t*>(buffer);
		message->response_type = XCB_CLIENT_MESSAGE;
		message->format = 32;
		message->window = window;
		message->type = type;
		message->data.data32[0] = d0;
		message->data.data32[1] = d1;
		message->data.data32[2] = d2;
		message->data.data32[3] = d3;
		message->data.data32[4] = d4;
		xcb_send_event(fConnection, 0, destination, mask, buffer);
	}

	void _SendManager()
	{
		_Send(fRoot, fRoot, _Atom("MANAGER"), XCB_CURRENT_TIME, fSelection, fOwner, 0, 0,
		    XCB_EVENT_MASK_STRUCTURE_NOTIFY);
	}

	void _Dock(xcb_window_t icon)
	{
		int32_t slot;
		{
			std::lock_guard<std::mutex> lock(fLock);
			slot = static_cast<int32_t>(fDocked.size());
			fDocked.push_back(icon);
		}
		xcb_change_save_set(fConnection, XCB_SET_MODE_INSERT, icon);
		xcb_reparent_window(fConnection, icon, fPanel, static_cast<int16_t>(4 + slot * 24), 4);
		// A slot larger than the icon, as real trays give.
		const uint32_t size[] = {24, 24};
		xcb_configure_window(
		    fConnection, icon, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
		xcb_get_property_reply_t* info = xcb_get_property_reply(fConnection,
		    xcb_get_property(fConnection, 0, icon, fXembedInfo, fXembedInfo, 0, 2), nullptr);
		bool mapped = false;
		if (info != nullptr && xcb_get_property_value_length(info) >= 8)
			mapped = (static_cast<uint32_t*>(xcb_get_property_value(info))[1] & 1) != 0;
		free(info);
		if (mapped)
			xcb_map_window(fConnection, icon);
		if (mapped && !_ShowsAnything(icon)) {
			// Back out of the panel, never embedded.
			fPassedOver++;
			xcb_unmap_window(fConnection, icon);
			xcb_reparent_window(fConnection, icon, fRoot, 0, 0);
			xcb_flush(fConnection);
			return;
		}
		_Send(icon, icon, fXembed, XCB_CURRENT_TIME, 0, 0, fPanel, 0);
		xcb_flush(fConnection);
	}

	// Whether the icon's window shows any pixel but a transparent (or, for
	// a window without alpha, black) one, read right after it was mapped.
	bool _ShowsAnything(xcb_window_t icon)
	{
		xcb_get_geometry_reply_t* geometry =
		    xcb_get_geometry_reply(fConnection, xcb_get_geometry(fConnection, icon), nullptr);
		if (geometry == nullptr)
			return false;
		uint16_t width = geometry->width;
		uint16_t height = geometry->height;
		free(geometry);
		xcb_get_image_reply_t* image = xcb_get_image_reply(fConnection,
		    xcb_get_image(fConnection, XCB_IMAGE_FORMAT_Z_PIXMAP, icon, 0, 0, width, height, ~0u),
		    nullptr);
		if (image == nullptr)
			return false;
		const uint32_t mask = image->depth == 32 ? 0xffffffffu : 0xffffffu;
		const uint8_t* data = xcb_get_image_data(image);
		int length = xcb_get_image_data_length(image);
		bool shows = false;
		for (int at = 0; at + 4 <= length && !shows; at += 4) {
			uint32_t pixel;
			memcpy(&pixel, data + at, 4);
			shows = (pixel & mask) != 0;
		}
		free(image);
		return shows;
	}

	void _Loop()
	{
		while (xcb_generic_event_t* event = xcb_wait_for_event(fConnection)) {
			bool stop = false;
			if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
				auto message = reinterpret_cast<xcb_client_message_event_t*>(event);
				if (message->type == fStop)
					stop = true;
				else if (message->type == fOpcode && message->data.data32[1] == 0) {
					fRequests++;
					if (fIgnore > 0)
						fIgnore--;
					else if (fEmbeds)
						_Dock(message->data.data32[2]);
				}
			}
			free(event);
			if (stop)
				break;
		}
	}

	bool fEmbeds = true;
	std::atomic<int> fRequests{0};
	std::atomic<int> fPassedOver{0};
	std::atomic<int> fIgnore{0};
	xcb_connection_t* fConnection = nullptr;
	xcb_window_t fRoot = XCB_NONE;
	xcb_window_t fPanel = XCB_NONE;
	xcb_window_t fOwner = XCB_NONE;
	xcb_atom_t fSelection = XCB_NONE;
	xcb_atom_t fOpcode = XCB_NONE;
	xcb_atom_t fXembed = XCB_NONE;
	xcb_atom_t fXembedInfo = XCB_NONE;
	xcb_atom_t fStop = XCB_NONE;
	std::thread fThread;
	mutable std::mutex fLock;
	std::vector<xcb_window_t> fDocked;
};

} // namespace x11test
