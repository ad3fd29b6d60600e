// A window's side of the window manager's frame synchronisation
// (_NET_WM_SYNC_REQUEST with an extended counter): two SYNC counters the
// window names in _NET_WM_SYNC_REQUEST_COUNTER. The extended one is odd
// while the window puts a frame and even once it is complete; a compositor
// that takes part sends _NET_WM_FRAME_DRAWN once such a frame is on screen.
// A sync request of the window manager's is answered at the end of the next
// frame (or at once when nothing is to be put).
//
// The object owns its counters and destroys them when it goes; loop thread.
#pragma once

#include <xcb/sync.h>
#include <xcb/xcb.h>

#include <array>
#include <memory>

#include <SupportDefs.h>

namespace platform::x11 {

class FrameSync {
public:
	// Null when the server has no SYNC extension.
	static std::unique_ptr<FrameSync> Create(xcb_connection_t* connection);
	~FrameSync();

	FrameSync(const FrameSync&) = delete;
	FrameSync& operator=(const FrameSync&) = delete;

	// For _NET_WM_SYNC_REQUEST_COUNTER: the basic counter, then the extended.
	std::array<uint32, 2> Counters() const { return {fBasic, fExtended}; }

	void BeginFrame();
	void EndFrame();
	// The window manager asks for `value` (on the extended counter if
	// `extended`) once the window has drawn what it last asked for.
	void Requested(uint64 value, bool extended);
	// Answers a request that no frame answered.
	void AnswerPending();

private:
	FrameSync(xcb_connection_t* connection, xcb_sync_counter_t basic, xcb_sync_counter_t extended);
	void _Set(xcb_sync_counter_t counter, uint64 value);

	xcb_connection_t* fConnection;
	xcb_sync_counter_t fBasic;
	xcb_sync_counter_t fExtended;
	uint64 fValue = 0;
	bool fBasicPending = false;
	uint64 fBasicRequest = 0;
	bool fExtendedPending = false;
	uint64 fExtendedRequest = 0;
};

} // namespace platform::x11
