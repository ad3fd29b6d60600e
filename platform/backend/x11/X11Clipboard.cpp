/*
 * Serves and reads the two X selections. fLock guards the owned texts and the state of the current
 * read, shared between the calling threads and the loop's thread. Set records the text and posts
 * the claim of ownership; other programs' requests then come through HandleEvent to _Answer. Get
 * returns owned text directly, or posts a conversion request and sleeps on fArrived until
 * _Received has published the result. Init must come first, since everything else uses its window
 * and atoms.
 */
#include "X11Clipboard.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "X11Connection.h"

namespace platform::x11 {

namespace {

// Blocks for one round trip per name; a failed reply gives XCB_NONE.
xcb_atom_t Intern(xcb_connection_t* c, const char* name)
{
	xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
	    c, xcb_intern_atom(c, 0, static_cast<uint16>(strlen(name)), name), nullptr);
	xcb_atom_t atom = reply != nullptr ? reply->atom : XCB_NONE;
	free(reply);
	return atom;
}

} // namespace

Clipboard::Clipboard(Connection& connection) : fConnection(connection) {}

// Connection calls this before it attaches the loop. The atoms and window id are not written
// again, so other threads read them without fLock.
void Clipboard::Init()
{
	xcb_connection_t* c = fConnection.Xcb();
	fClipboard = Intern(c, "CLIPBOARD");
	fPrimary = XCB_ATOM_PRIMARY;
	fTargets = Intern(c, "TARGETS");
	fText = Intern(c, "TEXT");
	fProperty = Intern(c, "_BPLATFORM_SELECTION");
	fWindow = xcb_generate_id(c);
	const uint32 values[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
	xcb_create_window(c, XCB_COPY_FROM_PARENT, fWindow, fConnection.Root(), -1, -1, 1, 1, 0,
	    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, values);
}

void Clipboard::Set(Which which, const std::string& text)
{
	// Oversized text leaves the previous text and ownership as they were.
	if (text.size() > kMaxBytes)
		return;
	{
		// Recorded before the claim is posted, so a Get right after this sees the new text, and so
		// does the first request from another program.
		std::lock_guard<std::mutex> lock(fLock);
		fOwned[which] = text;
		fOwner[which] = true;
	}
	fConnection.Post([this, which] {
		xcb_set_selection_owner(fConnection.Xcb(), fWindow, _Atom(which), XCB_CURRENT_TIME);
		xcb_flush(fConnection.Xcb());
	});
}

bool Clipboard::Get(Which which, std::string* text)
{
	std::unique_lock<std::mutex> lock(fLock);
	if (fOwner[which]) {
		*text = fOwned[which];
		return !text->empty();
	}
	// The number marks this read as the newest. An older Get still waiting finds it changed when
	// it next wakes, and returns false instead of taking this read's text.
	uint64 request = ++fRequest;
	fAsked = _Atom(which);
	fAnswered = false;
	fGotText = false;
	fReceived.clear();
	// _Received takes fLock on the loop's thread, so it must be free by now. An answer that comes
	// before the wait below is not lost: the predicate checks fAnswered first.
	lock.unlock();
	fConnection.Post([this, which] {
		xcb_convert_selection(fConnection.Xcb(), fWindow, _Atom(which),
		    fConnection.GetAtoms().utf8String, fProperty, XCB_CURRENT_TIME);
		xcb_flush(fConnection.Xcb());
	});
	lock.lock();
	bool answered =
	    fArrived.wait_for(lock, kReadTimeout, [&] { return fRequest != request || fAnswered; });
	if (!answered || fRequest != request || !fGotText)
		return false;
	*text = fReceived;
	return !text->empty();
}

bool Clipboard::HandleEvent(const xcb_generic_event_t* event, uint8 type)
{
	switch (type) {
		case XCB_SELECTION_REQUEST: {
			auto request = reinterpret_cast<const xcb_selection_request_event_t*>(event);
			if (request->owner != fWindow)
				return false;
			_Answer(request);
			return true;
		}
		case XCB_SELECTION_CLEAR: {
			auto clear = reinterpret_cast<const xcb_selection_clear_event_t*>(event);
			if (clear->owner != fWindow)
				return false;
			// Another client has taken the selection over. Dropping the flag makes the next Get
			// ask the new owner.
			std::lock_guard<std::mutex> lock(fLock);
			for (Which which : {kClipboard, kPrimary}) {
				if (clear->selection == _Atom(which)) {
					fOwner[which] = false;
					fOwned[which].clear();
				}
			}
			return true;
		}
		case XCB_SELECTION_NOTIFY: {
			auto notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event);
			if (notify->requestor != fWindow)
				return false;
			_Received(notify);
			return true;
		}
	}
	return false;
}

// Gives another program the text it asked for, or says no (property None).
void Clipboard::_Answer(const xcb_selection_request_event_t* request)
{
	xcb_connection_t* c = fConnection.Xcb();
	const xcb_atom_t utf8 = fConnection.GetAtoms().utf8String;
	// Clients of the old kind name no property: the target stands for it.
	xcb_atom_t property = request->property != XCB_NONE ? request->property : request->target;
	std::string text;
	bool owned = false;
	{
		// The text is copied out, so no X call is made with the lock held.
		std::lock_guard<std::mutex> lock(fLock);
		for (Which which : {kClipboard, kPrimary}) {
			if (request->selection == _Atom(which) && fOwner[which]) {
				text = fOwned[which];
				owned = true;
			}
		}
	}
	bool given = false;
	if (owned && request->target == fTargets) {
		const uint32 targets[] = {fTargets, utf8, XCB_ATOM_STRING, fText};
		xcb_change_property(
		    c, XCB_PROP_MODE_REPLACE, request->requestor, property, XCB_ATOM_ATOM, 32, 4, targets);
		given = true;
	} else if (owned && (request->target == utf8 || request->target == fText ||
	                        request->target == XCB_ATOM_STRING)) {
		xcb_atom_t type = request->target == XCB_ATOM_STRING ? xcb_atom_t{XCB_ATOM_STRING} : utf8;
		xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, property, type, 8,
		    static_cast<uint32>(text.size()), text.data());
		given = true;
	}
	// xcb_send_event reads 32 bytes, more than this event's struct holds, hence the zeroed buffer.
	// The property is written before the event goes out, as the requestor may read it on arrival.
	char buffer[32] = {};
	auto notify = reinterpret_cast<xcb_selection_notify_event_t*>(buffer);
	notify->response_type = XCB_SELECTION_NOTIFY;
	notify->time = request->time;
	notify->requestor = request->requestor;
	notify->selection = request->selection;
	notify->target = request->target;
	notify->property = given ? property : XCB_NONE;
	xcb_send_event(c, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT, buffer);
	xcb_flush(c);
}

// The answer to our own request: the text in our property, read and
// deleted. Transfers in pieces (INCR) are more than a text field needs and
// count as no text.
void Clipboard::_Received(const xcb_selection_notify_event_t* notify)
{
	{
		// A late answer about the other selection is not this read's.
		std::lock_guard<std::mutex> lock(fLock);
		if (notify->selection != fAsked)
			return;
	}
	std::string text;
	bool got = false;
	if (notify->property != XCB_NONE) {
		xcb_connection_t* c = fConnection.Xcb();
		// The length is in 4-byte units: 65536 / 4 = 16384. The 1 asks the server to delete the
		// property once it is read to the end.
		xcb_get_property_reply_t* reply = xcb_get_property_reply(c,
		    xcb_get_property(c, 1, fWindow, notify->property, XCB_GET_PROPERTY_TYPE_ANY, 0,
		        static_cast<uint32>(kMaxBytes / 4)),
		    nullptr);
		// Text longer than the bound is none, not its first part cut off
		// (perhaps inside a character).
		if (reply != nullptr && reply->format == 8 && reply->bytes_after == 0 &&
		    (reply->type == fConnection.GetAtoms().utf8String || reply->type == XCB_ATOM_STRING)) {
			const auto* bytes = static_cast<const uint8*>(xcb_get_property_value(reply));
			size_t length = static_cast<size_t>(xcb_get_property_value_length(reply));
			if (reply->type == XCB_ATOM_STRING) {
				// Latin-1, the old way: each byte its own character.
				for (size_t i = 0; i < length; i++) {
					if (bytes[i] < 0x80) {
						text.push_back(static_cast<char>(bytes[i]));
					} else {
						// Two bytes of UTF-8: 0xe9 gives 0xc0 | 3 = 0xc3, then 0x80 | 0x29 = 0xa9.
						// Latin-1 text can thus double in size.
						text.push_back(static_cast<char>(0xc0 | bytes[i] >> 6));
						text.push_back(static_cast<char>(0x80 | (bytes[i] & 0x3f)));
					}
				}
			} else {
				text.assign(reinterpret_cast<const char*>(bytes), length);
			}
			got = true;
		}
		free(reply);
	}
	std::lock_guard<std::mutex> lock(fLock);
	// Set for a refusal or unusable reply too, so that Get returns at once rather than after the
	// full timeout.
	fAnswered = true;
	fGotText = got;
	fReceived = std::move(text);
	fArrived.notify_all();
}

} // namespace platform::x11
