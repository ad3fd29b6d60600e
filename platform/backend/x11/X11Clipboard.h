// The desktop's CLIPBOARD and PRIMARY selections for the X11 backend.
//
// Setting one makes this process its owner, through a small window of its
// own that no one sees, and the text is handed to any program that asks
// (as UTF8_STRING, STRING or TEXT, or the list of those as TARGETS).
// Reading one that this process owns gives the text at once; one owned by
// another program is asked for and waited for, at most kReadTimeout, on
// the calling thread while the loop's thread does the talking.
#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include <SupportDefs.h>

namespace platform::x11 {

class Connection;

class Clipboard {
public:
	enum Which { kClipboard = 0, kPrimary = 1 };

	// A selection owner that does not answer by then has nothing to paste.
	static constexpr std::chrono::milliseconds kReadTimeout{1000};
	// Text beyond this is not offered nor taken.
	static constexpr size_t kMaxBytes = 64 * 1024;

	explicit Clipboard(Connection& connection);

	// Loop thread: makes the window and interns the atoms.
	void Init();
	// Any thread but the loop's thread.
	void Set(Which which, const std::string& text);
	bool Get(Which which, std::string* text);

	// Loop thread: the selection events. False when one is not ours.
	bool HandleEvent(const xcb_generic_event_t* event, uint8 type);

private:
	void _Answer(const xcb_selection_request_event_t* request);
	void _Received(const xcb_selection_notify_event_t* notify);
	xcb_atom_t _Atom(Which which) const { return which == kClipboard ? fClipboard : fPrimary; }

	Connection& fConnection;
	xcb_window_t fWindow = XCB_NONE;
	xcb_atom_t fClipboard = XCB_NONE;
	xcb_atom_t fPrimary = XCB_NONE;
	xcb_atom_t fTargets = XCB_NONE;
	xcb_atom_t fText = XCB_NONE;
	xcb_atom_t fProperty = XCB_NONE;

	std::mutex fLock;
	std::condition_variable fArrived;
	std::string fOwned[2];
	bool fOwner[2] = {false, false};
	// The one read under way.
	uint64 fRequest = 0;
	xcb_atom_t fAsked = XCB_NONE;
	bool fAnswered = false;
	bool fGotText = false;
	std::string fReceived;
};

} // namespace platform::x11
