// The desktop's clipboard and primary selection for the Wayland backend,
// through the seat's wl_data_device and, where the compositor offers it,
// zwp_primary_selection_device_v1, with the X11 path's limits on outside
// text.
//
// Setting one offers a source of ours with the serial of the latest input
// event; the text goes to any client that asks, as UTF-8, through the pipe
// it gives, written on the loop's thread without ever waiting for the
// reader (kWriteTimeout bounds a reader that takes nothing). Reading one
// that we own gives the text at once; one that another client holds is
// asked for through a pipe, in its best text type, and read on the calling
// thread within kReadTimeout: more than kMaxBytes, or no end in time, is
// no text. The loop's thread never waits for another client.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <SupportDefs.h>

struct wl_data_device;
struct wl_data_device_manager;
struct wl_data_offer;
struct wl_data_source;
struct wl_seat;
struct zwp_primary_selection_device_manager_v1;
struct zwp_primary_selection_device_v1;
struct zwp_primary_selection_offer_v1;
struct zwp_primary_selection_source_v1;

namespace platform::wayland {

class Connection;

class Clipboard {
public:
	enum Which { kClipboard = 0, kPrimary = 1 };

	// As the X11 backend's: a holder that does not answer by then has
	// nothing to paste, and text beyond this is not offered nor taken.
	static constexpr bigtime_t kReadTimeout = 1000000;
	static constexpr size_t kMaxBytes = 64 * 1024;
	// A client that takes our text no faster than this is let go.
	static constexpr bigtime_t kWriteTimeout = 5000000;
	// Texts handed out at once; a client that asks for more gets none.
	static constexpr size_t kMaxTransfers = 16;

	// Loop thread, or before the loop runs: the seat's devices, from the
	// managers the compositor offers (either may be null).
	Clipboard(Connection& connection, wl_seat* seat, wl_data_device_manager* manager,
	    zwp_primary_selection_device_manager_v1* primaryManager);
	// Loop thread, or once the loop has stopped.
	~Clipboard();
	Clipboard(const Clipboard&) = delete;
	Clipboard& operator=(const Clipboard&) = delete;

	// Whether the compositor keeps this selection for us. Any thread.
	bool Handles(Which which) const;
	// Any thread but the loop's.
	void Set(Which which, const std::string& text);
	bool Get(Which which, std::string* text);

	// The protocols' events (WaylandClipboard.cpp).
	struct Listeners;

private:
	struct Transfer;

	// Loop thread.
	void _Offer(Which which);
	void _Offered(void* offer, const char* mime);
	void _Selection(Which which, void* offer);
	void _DropOffer(void* offer);
	void _Send(Which which, int fd);
	void _Write(int fd);
	void _EndTransfer(int fd);
	void _Cancelled(Which which, void* source);
	void _Receive(Which which, uint64 generation, int fd);

	Connection& fConnection;
	zwp_primary_selection_device_manager_v1* fPrimaryManager;
	wl_data_device_manager* fManager;
	wl_data_device* fDevice = nullptr;
	zwp_primary_selection_device_v1* fPrimaryDevice = nullptr;

	// Loop thread: the offers the compositor made us, with the kind and
	// the best text type of each, the current selections among them, and
	// the sources we set.
	struct Offer {
		Which which;
		int32 rank; // of its best text type, 0 for none
	};
	std::map<void*, Offer> fOffers;
	void* fSelection[2] = {nullptr, nullptr};
	void* fDragOffer = nullptr; // a drag over our windows, never taken
	void* fSource[2] = {nullptr, nullptr};
	std::map<int, std::unique_ptr<Transfer>> fTransfers;

	// Shared with the callers' threads.
	mutable std::mutex fLock;
	std::string fOwned[2];
	bool fOwner[2] = {false, false};
	std::string fOfferType[2];      // the current selection's best text type
	uint64 fGeneration[2] = {0, 0}; // counts the selections
};

} // namespace platform::wayland
