/*
 * Keeps two server-side counters in step with the window's drawing. BeginFrame and EndFrame
 * bracket a put and move the extended counter to odd and then to even, while Requested only stores
 * a value, which the next EndFrame sends, or AnswerPending when no frame follows.
 */
#include "FrameSync.h"

#include <cstdlib>

namespace platform::x11 {

std::unique_ptr<FrameSync> FrameSync::Create(xcb_connection_t* connection)
{
	const xcb_query_extension_reply_t* sync = xcb_get_extension_data(connection, &xcb_sync_id);
	if (sync == nullptr || !sync->present)
		return nullptr;
	xcb_sync_initialize_reply_t* version = xcb_sync_initialize_reply(connection,
	    xcb_sync_initialize(connection, XCB_SYNC_MAJOR_VERSION, XCB_SYNC_MINOR_VERSION), nullptr);
	if (version == nullptr)
		return nullptr;
	// The reply only shows that the version handshake, which SYNC wants before its other requests,
	// went through. It is ours to free, unlike the extension data above, which the connection
	// owns.
	free(version);
	xcb_sync_counter_t basic = xcb_generate_id(connection);
	xcb_sync_counter_t extended = xcb_generate_id(connection);
	const xcb_sync_int64_t zero = {0, 0};
	xcb_sync_create_counter(connection, basic, zero);
	xcb_sync_create_counter(connection, extended, zero);
	return std::unique_ptr<FrameSync>(new FrameSync(connection, basic, extended));
}

FrameSync::FrameSync(
    xcb_connection_t* connection, xcb_sync_counter_t basic, xcb_sync_counter_t extended)
    : fConnection(connection), fBasic(basic), fExtended(extended)
{
}

FrameSync::~FrameSync()
{
	xcb_sync_destroy_counter(fConnection, fBasic);
	xcb_sync_destroy_counter(fConnection, fExtended);
}

void FrameSync::_Set(xcb_sync_counter_t counter, uint64 value)
{
	// SYNC carries the value in two halves: 0x100000002 goes out as high 1, low 2.
	const xcb_sync_int64_t wide = {static_cast<int32_t>(value >> 32), static_cast<uint32_t>(value)};
	xcb_sync_set_counter(fConnection, counter, wide);
}

void FrameSync::BeginFrame()
{
	// Odd: a frame is being put, which a compositor does not show half.
	if (fValue % 2 == 0) {
		fValue++;
		_Set(fExtended, fValue);
	}
}

void FrameSync::EndFrame()
{
	// Even: the frame is complete. A value the window manager asked for
	// is taken where it lies ahead (made even); the counter never goes back.
	uint64 next = fValue + 1;
	// From 5 the next value is 6; a pending request for 11 makes it 12, and one for 4 changes
	// nothing.
	if (fExtendedPending && fExtendedRequest > next)
		next = fExtendedRequest + fExtendedRequest % 2;
	if (next % 2 != 0)
		next++;
	fValue = next;
	fExtendedPending = false;
	_Set(fExtended, fValue);
	if (fBasicPending) {
		fBasicPending = false;
		_Set(fBasic, fBasicRequest);
	}
}

void FrameSync::Requested(uint64 value, bool extended)
{
	if (extended) {
		fExtendedPending = true;
		fExtendedRequest = value;
	} else {
		fBasicPending = true;
		fBasicRequest = value;
	}
}

void FrameSync::AnswerPending()
{
	// A counter left odd is completed here even when nothing was requested.
	if (fExtendedPending || fValue % 2 != 0)
		EndFrame();
	else if (fBasicPending) {
		fBasicPending = false;
		_Set(fBasic, fBasicRequest);
	}
}

} // namespace platform::x11
