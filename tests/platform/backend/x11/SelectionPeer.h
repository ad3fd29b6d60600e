// Another program's side of the X selections, for the clipboard tests: it
// reads a selection as any client does (ConvertSelection, then the property)
// and can own one with a text it hands out on request.
#pragma once

#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "InternAtom.h"

namespace x11test {

// Plays either side of a selection over one connection and one window that is never mapped. Read()
// asks the current owner for the text and polls for the answer; Own() takes the selection and
// starts a thread that serves requests until the destructor stops it. Both take events from the
// same queue and drop the kinds they do not look for, so a peer that owns must not read as well.
// Own() is for one call per peer, since assigning over a joinable std::thread ends the process.
class SelectionPeer {
public:
	explicit SelectionPeer(const std::string& display)
	{
		fConnection = xcb_connect(display.c_str(), nullptr);
		if (xcb_connection_has_error(fConnection) != 0)
			return;
		xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(fConnection)).data;
		fWindow = xcb_generate_id(fConnection);
		xcb_create_window(fConnection, XCB_COPY_FROM_PARENT, fWindow, screen->root, -1, -1, 1, 1, 0,
		    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
		fUtf8 = Atom("UTF8_STRING");
		fProperty = Atom("_PEER_SELECTION");
		xcb_flush(fConnection);
	}
	~SelectionPeer()
	{
		// The thread uses fConnection, so it has to be stopped and joined before the disconnect
		// frees that connection.
		fStop = true;
		if (fThread.joinable())
			fThread.join();
		xcb_disconnect(fConnection);
	}

	xcb_atom_t Atom(const char* name) { return InternAtom(fConnection, name); }
	xcb_window_t Window() const { return fWindow; }

	// The selection's text as UTF8_STRING, or "" when no answer came in 2 s.
	std::string Read(xcb_atom_t selection)
	{
		xcb_convert_selection(fConnection, fWindow, selection, fUtf8, fProperty, XCB_CURRENT_TIME);
		xcb_flush(fConnection);
		auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
		while (std::chrono::steady_clock::now() < until) {
			xcb_generic_event_t* event = xcb_poll_for_event(fConnection);
			if (event == nullptr) {
				std::this_thread::sleep_for(std::chrono::milliseconds(5));
				continue;
			}
			// The top bit marks an event sent with SendEvent, as a selection's answer is, so it is
			// masked off before comparing.
			bool notify = (event->response_type & 0x7f) == XCB_SELECTION_NOTIFY;
			auto* n = reinterpret_cast<xcb_selection_notify_event_t*>(event);
			// An answer without a property is the owner's refusal: Read() then returns "" at once
			// instead of waiting out the 2 s.
			bool ours = notify && n->property != XCB_NONE;
			free(event);
			if (!notify)
				continue;
			if (!ours)
				return std::string();
			// The 1 deletes the property once it is read to its end. The length counts four-byte
			// units, so 4096 of them are at most 16384 bytes.
			xcb_get_property_reply_t* reply = xcb_get_property_reply(fConnection,
			    xcb_get_property(
			        fConnection, 1, fWindow, fProperty, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096),
			    nullptr);
			std::string text;
			if (reply != nullptr)
				text.assign(static_cast<const char*>(xcb_get_property_value(reply)),
				    static_cast<size_t>(xcb_get_property_value_length(reply)));
			free(reply);
			return text;
		}
		return std::string();
	}

	// Owns the selection and answers every request for UTF8_STRING with
	// `text` until the peer goes.
	void Own(xcb_atom_t selection, const std::string& text)
	{
		xcb_set_selection_owner(fConnection, fWindow, selection, XCB_CURRENT_TIME);
		xcb_flush(fConnection);
		fThread = std::thread([this, text] {
			while (!fStop) {
				xcb_generic_event_t* event = xcb_poll_for_event(fConnection);
				if (event == nullptr) {
					std::this_thread::sleep_for(std::chrono::milliseconds(5));
					continue;
				}
				if ((event->response_type & 0x7f) == XCB_SELECTION_REQUEST)
					_Answer(reinterpret_cast<xcb_selection_request_event_t*>(event), text);
				free(event);
			}
		});
	}

private:
	void _Answer(const xcb_selection_request_event_t* request, const std::string& text)
	{
		bool give = request->target == fUtf8;
		// The text must be on the requestor's window before the notify goes out, as the notify is
		// its signal to read.
		if (give)
			xcb_change_property(fConnection, XCB_PROP_MODE_REPLACE, request->requestor,
			    request->property, fUtf8, 8, static_cast<uint32_t>(text.size()), text.data());
		// xcb_send_event() reads 32 bytes, more than the notify struct holds, hence a zeroed
		// buffer of the full size.
		char buffer[32] = {};
		auto* notify = reinterpret_cast<xcb_selection_notify_event_t*>(buffer);
		notify->response_type = XCB_SELECTION_NOTIFY;
		notify->requestor = request->requestor;
		notify->selection = request->selection;
		notify->target = request->target;
		notify->property = give ? request->property : XCB_NONE;
		notify->time = request->time;
		xcb_send_event(fConnection, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT, buffer);
		xcb_flush(fConnection);
	}

	xcb_connection_t* fConnection = nullptr;
	xcb_window_t fWindow = 0;
	xcb_atom_t fUtf8 = 0;
	xcb_atom_t fProperty = 0;
	std::atomic<bool> fStop{false};
	std::thread fThread;
};

} // namespace x11test
