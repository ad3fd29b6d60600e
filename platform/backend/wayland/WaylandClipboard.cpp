#include "WaylandClipboard.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <application/EventLoop.h>

#include "WaylandConnection.h"
#include "primary-selection-unstable-v1-client-protocol.h"

namespace platform::wayland {

namespace {

// The types our text is offered as: all of them UTF-8.
constexpr const char* kOfferedTypes[] = {"text/plain;charset=utf-8", "UTF8_STRING", "TEXT"};
constexpr const char* kLatin1Type = "STRING";

// How much a text type is worth to us: UTF-8 first, then the Latin-1 of
// old X clients; 0 for what is not text we take.
int32 RankOf(const char* mime)
{
	if (strcasecmp(mime, "text/plain;charset=utf-8") == 0)
		return 3;
	if (strcmp(mime, "UTF8_STRING") == 0)
		return 2;
	if (strcmp(mime, kLatin1Type) == 0)
		return 1;
	return 0;
}

const char* TypeOfRank(int32 rank)
{
	switch (rank) {
		case 3:
			return "text/plain;charset=utf-8";
		case 2:
			return "UTF8_STRING";
		case 1:
			return kLatin1Type;
	}
	return "";
}

// Latin-1, the old way: each byte its own character.
std::string Latin1ToUtf8(const std::string& bytes)
{
	std::string text;
	for (unsigned char byte : bytes) {
		if (byte < 0x80) {
			text.push_back(static_cast<char>(byte));
		} else {
			text.push_back(static_cast<char>(0xc0 | byte >> 6));
			text.push_back(static_cast<char>(0x80 | (byte & 0x3f)));
		}
	}
	return text;
}

// A file descriptor that closes with its holder.
class Descriptor {
public:
	explicit Descriptor(int fd = -1) : fFd(fd) {}
	~Descriptor() { Close(); }
	Descriptor(const Descriptor&) = delete;
	Descriptor& operator=(const Descriptor&) = delete;
	int Get() const { return fFd; }
	void Close()
	{
		if (fFd >= 0)
			close(fFd);
		fFd = -1;
	}

private:
	int fFd;
};

// A write to a reader that has gone raises SIGPIPE, which would end a
// process that does not ignore it: it is held back for the one write and
// taken away if the write raised it.
ssize_t WriteWithoutSigpipe(int fd, const char* bytes, size_t length)
{
	sigset_t pipeSignal;
	sigemptyset(&pipeSignal);
	sigaddset(&pipeSignal, SIGPIPE);
	sigset_t old;
	pthread_sigmask(SIG_BLOCK, &pipeSignal, &old);
	const ssize_t written = write(fd, bytes, length);
	const int error = errno;
	if (written < 0 && error == EPIPE) {
		const timespec none = {0, 0};
		sigtimedwait(&pipeSignal, nullptr, &none);
	}
	pthread_sigmask(SIG_SETMASK, &old, nullptr);
	errno = error;
	return written;
}

} // namespace

struct Clipboard::Transfer {
	explicit Transfer(int descriptor) : fd(descriptor) {}
	Descriptor fd;
	std::string bytes;
	size_t done = 0;
	bool watched = false;
	EventLoop::TimerId timer = 0;
};

// #pragma mark - the protocols' events

struct Clipboard::Listeners {
	static Clipboard* Of(void* data) { return static_cast<Clipboard*>(data); }

	// wl_data_offer and zwp_primary_selection_offer_v1
	static void Offered(void* data, wl_data_offer* offer, const char* mime)
	{
		Of(data)->_Offered(offer, mime);
	}
	static void PrimaryOffered(void* data, zwp_primary_selection_offer_v1* offer, const char* mime)
	{
		Of(data)->_Offered(offer, mime);
	}
	static void SourceActions(void*, wl_data_offer*, uint32) {}
	static void Action(void*, wl_data_offer*, uint32) {}
	static constexpr wl_data_offer_listener kOffer = {&Offered, &SourceActions, &Action};
	static constexpr zwp_primary_selection_offer_v1_listener kPrimaryOffer = {&PrimaryOffered};

	// wl_data_device
	static void DataOffer(void* data, wl_data_device*, wl_data_offer* offer)
	{
		Of(data)->fOffers[offer] = Offer{kClipboard, 0};
		wl_data_offer_add_listener(offer, &kOffer, data);
	}
	static void Enter(void* data, wl_data_device*, uint32, wl_surface*, wl_fixed_t, wl_fixed_t,
	    wl_data_offer* offer)
	{
		// A drag over our windows: nothing of ours takes a drop, so the
		// offer is never accepted and goes when the drag leaves.
		Clipboard* self = Of(data);
		if (self->fDragOffer != nullptr && self->fDragOffer != offer)
			self->_DropOffer(self->fDragOffer);
		self->fDragOffer = offer;
	}
	static void Leave(void* data, wl_data_device*)
	{
		Clipboard* self = Of(data);
		if (self->fDragOffer != nullptr)
			self->_DropOffer(self->fDragOffer);
		self->fDragOffer = nullptr;
	}
	static void Motion(void*, wl_data_device*, uint32, wl_fixed_t, wl_fixed_t) {}
	static void Drop(void*, wl_data_device*) {}
	static void Selection(void* data, wl_data_device*, wl_data_offer* offer)
	{
		Of(data)->_Selection(kClipboard, offer);
	}
	static constexpr wl_data_device_listener kDevice = {
	    &DataOffer, &Enter, &Leave, &Motion, &Drop, &Selection};

	// zwp_primary_selection_device_v1
	static void PrimaryDataOffer(
	    void* data, zwp_primary_selection_device_v1*, zwp_primary_selection_offer_v1* offer)
	{
		Of(data)->fOffers[offer] = Offer{kPrimary, 0};
		zwp_primary_selection_offer_v1_add_listener(offer, &kPrimaryOffer, data);
	}
	static void PrimarySelection(
	    void* data, zwp_primary_selection_device_v1*, zwp_primary_selection_offer_v1* offer)
	{
		Of(data)->_Selection(kPrimary, offer);
	}
	static constexpr zwp_primary_selection_device_v1_listener kPrimaryDevice = {
	    &PrimaryDataOffer, &PrimarySelection};

	// wl_data_source and zwp_primary_selection_source_v1
	static void Target(void*, wl_data_source*, const char*) {}
	static void Send(void* data, wl_data_source*, const char*, int32 fd)
	{
		Of(data)->_Send(kClipboard, fd);
	}
	static void Cancelled(void* data, wl_data_source* source)
	{
		Of(data)->_Cancelled(kClipboard, source);
	}
	static void DropPerformed(void*, wl_data_source*) {}
	static void Finished(void*, wl_data_source*) {}
	static void SourceAction(void*, wl_data_source*, uint32) {}
	static constexpr wl_data_source_listener kSource = {
	    &Target, &Send, &Cancelled, &DropPerformed, &Finished, &SourceAction};
	static void PrimarySend(void* data, zwp_primary_selection_source_v1*, const char*, int32 fd)
	{
		Of(data)->_Send(kPrimary, fd);
	}
	static void PrimaryCancelled(void* data, zwp_primary_selection_source_v1* source)
	{
		Of(data)->_Cancelled(kPrimary, source);
	}
	static constexpr zwp_primary_selection_source_v1_listener kPrimarySource = {
	    &PrimarySend, &PrimaryCancelled};
};

// #pragma mark - life

Clipboard::Clipboard(Connection& connection, wl_seat* seat, wl_data_device_manager* manager,
    zwp_primary_selection_device_manager_v1* primaryManager)
    : fConnection(connection), fPrimaryManager(primaryManager), fManager(manager)
{
	if (seat == nullptr)
		return;
	if (fManager != nullptr) {
		fDevice = wl_data_device_manager_get_data_device(fManager, seat);
		wl_data_device_add_listener(fDevice, &Listeners::kDevice, this);
	}
	if (fPrimaryManager != nullptr) {
		fPrimaryDevice = zwp_primary_selection_device_manager_v1_get_device(fPrimaryManager, seat);
		zwp_primary_selection_device_v1_add_listener(
		    fPrimaryDevice, &Listeners::kPrimaryDevice, this);
	}
}

Clipboard::~Clipboard()
{
	while (!fTransfers.empty())
		_EndTransfer(fTransfers.begin()->first);
	while (!fOffers.empty())
		_DropOffer(fOffers.begin()->first);
	if (fSource[kClipboard] != nullptr)
		wl_data_source_destroy(static_cast<wl_data_source*>(fSource[kClipboard]));
	if (fSource[kPrimary] != nullptr) {
		zwp_primary_selection_source_v1_destroy(
		    static_cast<zwp_primary_selection_source_v1*>(fSource[kPrimary]));
	}
	if (fDevice != nullptr) {
		if (wl_data_device_get_version(fDevice) >= WL_DATA_DEVICE_RELEASE_SINCE_VERSION)
			wl_data_device_release(fDevice);
		else
			wl_data_device_destroy(fDevice);
	}
	if (fPrimaryDevice != nullptr)
		zwp_primary_selection_device_v1_destroy(fPrimaryDevice);
}

bool Clipboard::Handles(Which which) const
{
	return (which == kClipboard ? static_cast<void*>(fDevice) : fPrimaryDevice) != nullptr;
}

// #pragma mark - copy

void Clipboard::Set(Which which, const std::string& text)
{
	if (text.size() > kMaxBytes || !Handles(which))
		return;
	{
		std::lock_guard<std::mutex> lock(fLock);
		fOwned[which] = text;
		fOwner[which] = true;
	}
	fConnection.Post([this, which] { _Offer(which); });
}

void Clipboard::_Offer(Which which)
{
	// The compositor takes a selection only with the serial of an input
	// event it sent us: the key or the click that copied.
	const uint32 serial = fConnection.InputSerial();
	void* old = fSource[which];
	if (which == kClipboard) {
		wl_data_source* source = wl_data_device_manager_create_data_source(fManager);
		wl_data_source_add_listener(source, &Listeners::kSource, this);
		for (const char* type : kOfferedTypes)
			wl_data_source_offer(source, type);
		wl_data_device_set_selection(fDevice, source, serial);
		fSource[which] = source;
	} else {
		zwp_primary_selection_source_v1* source =
		    zwp_primary_selection_device_manager_v1_create_source(fPrimaryManager);
		zwp_primary_selection_source_v1_add_listener(source, &Listeners::kPrimarySource, this);
		for (const char* type : kOfferedTypes)
			zwp_primary_selection_source_v1_offer(source, type);
		zwp_primary_selection_device_v1_set_selection(fPrimaryDevice, source, serial);
		fSource[which] = source;
	}
	// The source it replaces has no more to give.
	if (old != nullptr)
		_Cancelled(which, old);
}

void Clipboard::_Cancelled(Which which, void* source)
{
	if (which == kClipboard)
		wl_data_source_destroy(static_cast<wl_data_source*>(source));
	else
		zwp_primary_selection_source_v1_destroy(
		    static_cast<zwp_primary_selection_source_v1*>(source));
	if (fSource[which] != source)
		return;
	// Another client holds the selection now (or none does).
	fSource[which] = nullptr;
	std::lock_guard<std::mutex> lock(fLock);
	fOwner[which] = false;
	fOwned[which].clear();
}

void Clipboard::_Send(Which which, int fd)
{
	// Whatever becomes of the request, the descriptor is ours to close.
	auto transfer = std::make_unique<Transfer>(fd);
	if (fTransfers.size() >= kMaxTransfers)
		return;
	{
		std::lock_guard<std::mutex> lock(fLock);
		transfer->bytes = fOwned[which];
	}
	if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) != 0)
		return;
	fTransfers[fd] = std::move(transfer);
	_Write(fd);
}

void Clipboard::_Write(int fd)
{
	auto found = fTransfers.find(fd);
	if (found == fTransfers.end())
		return;
	Transfer& transfer = *found->second;
	while (transfer.done < transfer.bytes.size()) {
		const ssize_t written = WriteWithoutSigpipe(
		    fd, transfer.bytes.data() + transfer.done, transfer.bytes.size() - transfer.done);
		if (written > 0) {
			transfer.done += static_cast<size_t>(written);
			continue;
		}
		if (written < 0 && errno == EINTR)
			continue;
		if (written < 0 && errno == EAGAIN) {
			// The pipe is full: the rest when the reader has taken some,
			// or never if it takes nothing for too long.
			if (!transfer.watched) {
				transfer.watched = true;
				fConnection.Loop().Watch(fd, POLLOUT, [this, fd](short) { _Write(fd); });
				transfer.timer =
				    fConnection.Loop().AddTimer(EventLoop::Now() + kWriteTimeout, [this, fd] {
					    auto late = fTransfers.find(fd);
					    if (late == fTransfers.end())
						    return;
					    late->second->timer = 0;
					    _EndTransfer(fd);
				    });
			}
			return;
		}
		break; // the reader went
	}
	_EndTransfer(fd);
}

void Clipboard::_EndTransfer(int fd)
{
	auto found = fTransfers.find(fd);
	if (found == fTransfers.end())
		return;
	if (found->second->timer != 0)
		fConnection.Loop().CancelTimer(found->second->timer);
	if (found->second->watched)
		fConnection.Loop().Unwatch(fd);
	// The descriptor closes with the transfer; the reader sees the end.
	fTransfers.erase(found);
}

// #pragma mark - paste

void Clipboard::_Offered(void* offer, const char* mime)
{
	auto found = fOffers.find(offer);
	if (found != fOffers.end())
		found->second.rank = std::max(found->second.rank, RankOf(mime));
}

void Clipboard::_Selection(Which which, void* offer)
{
	if (fSelection[which] != nullptr && fSelection[which] != offer)
		_DropOffer(fSelection[which]);
	fSelection[which] = offer;
	auto found = fOffers.find(offer);
	std::lock_guard<std::mutex> lock(fLock);
	fOfferType[which] = found != fOffers.end() ? TypeOfRank(found->second.rank) : "";
	fGeneration[which]++;
}

void Clipboard::_DropOffer(void* offer)
{
	auto found = fOffers.find(offer);
	if (found == fOffers.end())
		return;
	if (found->second.which == kClipboard)
		wl_data_offer_destroy(static_cast<wl_data_offer*>(offer));
	else
		zwp_primary_selection_offer_v1_destroy(static_cast<zwp_primary_selection_offer_v1*>(offer));
	fOffers.erase(found);
	for (void*& selection : fSelection) {
		if (selection == offer)
			selection = nullptr;
	}
	if (fDragOffer == offer)
		fDragOffer = nullptr;
}

bool Clipboard::Get(Which which, std::string* text)
{
	std::string type;
	uint64 generation = 0;
	{
		std::lock_guard<std::mutex> lock(fLock);
		if (fOwner[which]) {
			*text = fOwned[which];
			return !text->empty();
		}
		type = fOfferType[which];
		generation = fGeneration[which];
	}
	if (type.empty())
		return false;
	int ends[2];
	if (pipe2(ends, O_CLOEXEC) != 0)
		return false;
	Descriptor readEnd(ends[0]);
	// The writing end closes once the loop has handed it on, and also when
	// the connection has ended and the request never runs.
	auto writeEnd = std::make_shared<Descriptor>(ends[1]);
	fConnection.Post([this, which, generation, writeEnd] {
		_Receive(which, generation, writeEnd->Get());
		writeEnd->Close();
	});

	// Read here, within the bounds, until the holder closes its end.
	if (fcntl(readEnd.Get(), F_SETFL, O_NONBLOCK) != 0)
		return false;
	const bigtime_t deadline = EventLoop::Now() + kReadTimeout;
	std::string bytes;
	char buffer[4096];
	for (;;) {
		const bigtime_t left = deadline - EventLoop::Now();
		if (left <= 0)
			return false; // no end in time
		pollfd ready = {readEnd.Get(), POLLIN, 0};
		// A slice at most, so that the deadline is met on any clock.
		const int wait = static_cast<int>(std::min<bigtime_t>(left / 1000 + 1, 100));
		if (poll(&ready, 1, wait) < 0 && errno != EINTR)
			return false;
		const ssize_t got = read(readEnd.Get(), buffer, sizeof(buffer));
		if (got == 0)
			break;
		if (got < 0) {
			if (errno == EAGAIN || errno == EINTR)
				continue;
			return false;
		}
		if (bytes.size() + static_cast<size_t>(got) > kMaxBytes)
			return false; // more than a text field takes
		bytes.append(buffer, static_cast<size_t>(got));
	}
	*text = type == kLatin1Type ? Latin1ToUtf8(bytes) : bytes;
	return !text->empty();
}

void Clipboard::_Receive(Which which, uint64 generation, int fd)
{
	// The selection the caller saw, or none: a newer one may hold another
	// type, and the caller asks again.
	std::string type;
	{
		std::lock_guard<std::mutex> lock(fLock);
		if (fGeneration[which] != generation)
			return;
		type = fOfferType[which];
	}
	void* offer = fSelection[which];
	if (offer == nullptr || type.empty())
		return;
	if (which == kClipboard)
		wl_data_offer_receive(static_cast<wl_data_offer*>(offer), type.c_str(), fd);
	else
		zwp_primary_selection_offer_v1_receive(
		    static_cast<zwp_primary_selection_offer_v1*>(offer), type.c_str(), fd);
}

} // namespace platform::wayland
