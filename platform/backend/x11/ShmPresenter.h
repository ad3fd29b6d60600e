// The MIT-SHM segment through which a window's pixels reach the server, and
// the one put from it that may be in flight.
//
// The segment mirrors the window's canvas in the server's format, at the
// canvas's size: a canvas of another size gets a new segment, and where
// none can be had (no memory, a server that cannot see ours) the window
// puts its pixels in plain requests instead. While the server still reads
// the segment, a flush waits; it is made once the put's completion event
// has come. The system's and the server's side of a segment go through
// Segments, so that these decisions can be driven without a server. The
// loop's thread only.
#pragma once

#include <cstddef>
#include <memory>

#include <SupportDefs.h>

struct xcb_connection_t;

namespace platform::x11 {

class ShmPresenter {
public:
	// Makes and lets go of segments shared with the server.
	class Segments {
	public:
		virtual ~Segments() = default;
		// A segment of `bytes`, mapped into this process and attached to
		// the server as `*id`; its address, or nullptr where there can be
		// none.
		virtual uint32* Attach(size_t bytes, uint32* id) = 0;
		// Detaches the segment from the server and unmaps it once the
		// server has let go.
		virtual void Detach(uint32 id, uint32* address) = 0;
	};

	explicit ShmPresenter(std::unique_ptr<Segments> segments);
	~ShmPresenter();
	ShmPresenter(const ShmPresenter&) = delete;
	ShmPresenter& operator=(const ShmPresenter&) = delete;

	// The segment for a canvas of `width` x `height` pixels: the one there
	// is when it has that size, else a new one (`*fresh` is then true: it
	// holds nothing yet). nullptr when there can be none.
	uint32* Buffer(int32 width, int32 height, bool* fresh);
	void Release();
	uint32 Id() const { return fId; }
	int32 Width() const { return fWidth; }
	int32 Height() const { return fHeight; }

	// A put from the segment went to the server: none other goes until
	// it completes.
	void Sent() { fBusy = true; }
	// Whether a flush has to wait for the put in flight; Completed() then
	// says it is due.
	bool Defer();
	// The server has read the segment: whether a flush waited for that.
	bool Completed();

private:
	std::unique_ptr<Segments> fSegments;
	uint32* fAddress = nullptr;
	uint32 fId = 0;
	int32 fWidth = 0;
	int32 fHeight = 0;
	bool fBusy = false;
	bool fFlushPending = false;
};

// System V segments attached to the X server of `connection`.
std::unique_ptr<ShmPresenter::Segments> ServerSegments(xcb_connection_t* connection);

} // namespace platform::x11
