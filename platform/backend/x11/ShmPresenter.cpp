/*
 * Lends out one shared memory segment at a time and remembers whether the server may still be
 * reading it. Buffer replaces the segment when the size changes; Sent, Defer and Completed turn
 * flushes asked for during a put into one later flush. XcbSegments makes the system and server
 * calls.
 */
#include "ShmPresenter.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <cstdlib>

namespace platform::x11 {

namespace {

class XcbSegments : public ShmPresenter::Segments {
public:
	explicit XcbSegments(xcb_connection_t* connection) : fConnection(connection) {}

	uint32* Attach(size_t bytes, uint32* id) override
	{
		int memory = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
		if (memory < 0)
			return nullptr;
		void* address = shmat(memory, nullptr, 0);
		if (address == reinterpret_cast<void*>(-1)) {
			shmctl(memory, IPC_RMID, nullptr);
			return nullptr;
		}
		uint32 segment = xcb_generate_id(fConnection);
		// Waits for the server's answer, so the attach has succeeded or failed before the segment
		// is marked for removal below.
		xcb_generic_error_t* error = xcb_request_check(fConnection,
		    xcb_shm_attach_checked(fConnection, segment, static_cast<uint32>(memory), 0));
		// Marked for removal now: it goes once both sides have let go.
		shmctl(memory, IPC_RMID, nullptr);
		if (error != nullptr) {
			free(error);
			shmdt(address);
			return nullptr;
		}
		*id = segment;
		return static_cast<uint32*>(address);
	}

	void Detach(uint32 id, uint32* address) override
	{
		// The server handles a connection's requests in order, so the reply to the focus query,
		// whose content is unused, shows that this detach was processed.
		xcb_shm_detach(fConnection, id);
		// The detach must be done before the memory goes.
		free(xcb_get_input_focus_reply(fConnection, xcb_get_input_focus(fConnection), nullptr));
		shmdt(address);
	}

private:
	xcb_connection_t* fConnection;
};

} // namespace

ShmPresenter::ShmPresenter(std::unique_ptr<Segments> segments) : fSegments(std::move(segments)) {}

ShmPresenter::~ShmPresenter()
{
	Release();
}

uint32* ShmPresenter::Buffer(int32 width, int32 height, bool* fresh)
{
	*fresh = false;
	if (fAddress != nullptr && fWidth == width && fHeight == height)
		return fAddress;
	Release();
	if (width <= 0 || height <= 0)
		return nullptr;
	uint32 id = 0;
	// Four bytes a pixel, so 100 x 50 asks for 20000; the cast keeps the product out of int32
	// arithmetic.
	uint32* address = fSegments->Attach(static_cast<size_t>(width) * height * 4, &id);
	if (address == nullptr)
		return nullptr;
	fAddress = address;
	fId = id;
	fWidth = width;
	fHeight = height;
	*fresh = true;
	return fAddress;
}

void ShmPresenter::Release()
{
	if (fAddress == nullptr)
		return;
	fSegments->Detach(fId, fAddress);
	fAddress = nullptr;
	fId = 0;
	fWidth = 0;
	fHeight = 0;
	fBusy = false;
}

bool ShmPresenter::Defer()
{
	if (fBusy)
		fFlushPending = true;
	return fBusy;
}

bool ShmPresenter::Completed()
{
	fBusy = false;
	// Read and cleared together: however many flushes waited, the caller is told once.
	bool pending = fFlushPending;
	fFlushPending = false;
	return pending;
}

std::unique_ptr<ShmPresenter::Segments> ServerSegments(xcb_connection_t* connection)
{
	return std::make_unique<XcbSegments>(connection);
}

} // namespace platform::x11
