#include "X11Connection.h"

#include <poll.h>
#include <unistd.h>
#include <xcb/randr.h>
#include <xcb/shm.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <Application.h>
#include <platform/DisplayLost.h>

#include <application/EventLoop.h>
#include <interface/DisplayScale.h>

#include "X11Clipboard.h"
#include "ShmPresenter.h"
#include "X11Keyboard.h"
#include "X11Window.h"

namespace platform::x11 {

namespace {

// How often, and how far apart, a grab that another client holds is tried
// again before the window waits for its next map or focus to try.
constexpr int32 kGrabAttempts = 100;
constexpr auto kGrabRetryInterval = std::chrono::milliseconds(50);

// Structure for the tray manager's coming and going, properties for the
// resource database (Xft.dpi).
const uint32 kRootEvents = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;

// More than any resource database holds, in 32-bit units.
constexpr uint32 kMaxResourceWords = 1u << 18;

} // namespace

std::unique_ptr<Connection> Connection::Open(const char* display, EventLoop* loop)
{
	std::unique_ptr<Connection> connection(new Connection());
	if (!connection->_Init(display))
		return nullptr;
	connection->_Attach(loop);
	return connection;
}

bool Connection::_Init(const char* display)
{
	fXcb = xcb_connect(display, &fScreenNumber);
	if (fXcb == nullptr || xcb_connection_has_error(fXcb) != 0) {
		if (fXcb != nullptr)
			xcb_disconnect(fXcb);
		fXcb = nullptr;
		return false;
	}
	const xcb_setup_t* setup = xcb_get_setup(fXcb);
	xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
	for (int i = 0; i < fScreenNumber && screens.rem > 0; i++)
		xcb_screen_next(&screens);
	if (screens.rem == 0) {
		xcb_disconnect(fXcb);
		fXcb = nullptr;
		return false;
	}
	fScreen = screens.data;
	fImageLsbFirst = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
	// Asking for the maximum turns on BIG-REQUESTS where the server has it.
	fMaxRequestBytes = xcb_get_maximum_request_length(fXcb) * 4;

	_InternAtoms();
	_FindArgbVisual();
	_ProbeShm();
	const xcb_query_extension_reply_t* randr = xcb_get_extension_data(fXcb, &xcb_randr_id);
	fHasRandr = randr != nullptr && randr->present;
	fKeyboard = std::make_unique<Keyboard>();
	if (!fKeyboard->Init(fXcb))
		fKeyboard.reset();

	fClipboard = std::make_unique<Clipboard>(*this);
	fClipboard->Init();
	xcb_change_window_attributes(fXcb, Root(), XCB_CW_EVENT_MASK, &kRootEvents);
	_ReadResources();
	fScale = ScaleFactor();
	_WatchTrayManager();
	xcb_flush(fXcb);
	return true;
}

void Connection::_Attach(EventLoop* loop)
{
	if (loop == nullptr) {
		fOwnLoop = std::make_unique<EventLoop>();
		loop = fOwnLoop.get();
	}
	fLoop = loop;
	// Events come on the socket; those that libxcb has read already (while
	// waiting for a reply) never show there, so they are taken before every
	// wait, which is also when what the tasks asked for goes out.
	fLoop->Watch(xcb_get_file_descriptor(fXcb), POLLIN, [this](short) { _Serve(true); });
	fPrepare = fLoop->AddPrepare([this](bigtime_t) {
		_Serve(false);
		return static_cast<bigtime_t>(B_INFINITE_TIMEOUT);
	});
	if (fOwnLoop)
		fThread = std::thread([this] { fOwnLoop->Run(); });
}

Connection::~Connection()
{
	{
		std::lock_guard<std::mutex> lock(fTaskLock);
		fEnded = true;
	}
	if (fThread.joinable()) {
		fOwnLoop->Quit();
		fThread.join();
	} else if (fLoop != nullptr) {
		// Another's loop, which no longer runs (the process is leaving).
		fLoop->Unwatch(xcb_get_file_descriptor(fXcb));
		fLoop->RemovePrepare(fPrepare);
	}
	// The tasks that never ran go (and the windows they hold with them)
	// while the connection is still whole.
	fOwnLoop.reset();
	fWindows.clear();
	fKeyboard.reset();
	if (fXcb != nullptr)
		xcb_disconnect(fXcb);
}

void Connection::_InternAtoms()
{
	std::string traySelection = "_NET_SYSTEM_TRAY_S" + std::to_string(fScreenNumber);
	std::string compositorSelection = "_NET_WM_CM_S" + std::to_string(fScreenNumber);
	struct Name {
		xcb_atom_t* atom;
		const char* name;
	};
	const Name names[] = {
	    {&fAtoms.utf8String, "UTF8_STRING"},
	    {&fAtoms.wmProtocols, "WM_PROTOCOLS"},
	    {&fAtoms.wmDeleteWindow, "WM_DELETE_WINDOW"},
	    {&fAtoms.wmState, "WM_STATE"},
	    {&fAtoms.netWmName, "_NET_WM_NAME"},
	    {&fAtoms.netWmPid, "_NET_WM_PID"},
	    {&fAtoms.netWmIcon, "_NET_WM_ICON"},
	    {&fAtoms.netWmPing, "_NET_WM_PING"},
	    {&fAtoms.netWmSyncRequest, "_NET_WM_SYNC_REQUEST"},
	    {&fAtoms.netWmSyncRequestCounter, "_NET_WM_SYNC_REQUEST_COUNTER"},
	    {&fAtoms.netWmFrameDrawn, "_NET_WM_FRAME_DRAWN"},
	    {&fAtoms.netSupported, "_NET_SUPPORTED"},
	    {&fAtoms.netWmState, "_NET_WM_STATE"},
	    {&fAtoms.netWmStateAbove, "_NET_WM_STATE_ABOVE"},
	    {&fAtoms.netWmStateModal, "_NET_WM_STATE_MODAL"},
	    {&fAtoms.netWmStateSticky, "_NET_WM_STATE_STICKY"},
	    {&fAtoms.netWmStateSkipTaskbar, "_NET_WM_STATE_SKIP_TASKBAR"},
	    {&fAtoms.netWmStateSkipPager, "_NET_WM_STATE_SKIP_PAGER"},
	    {&fAtoms.netWmWindowType, "_NET_WM_WINDOW_TYPE"},
	    {&fAtoms.netWmWindowTypeNormal, "_NET_WM_WINDOW_TYPE_NORMAL"},
	    {&fAtoms.netWmWindowTypeDialog, "_NET_WM_WINDOW_TYPE_DIALOG"},
	    {&fAtoms.netWmWindowTypePopupMenu, "_NET_WM_WINDOW_TYPE_POPUP_MENU"},
	    {&fAtoms.netWmWindowTypeUtility, "_NET_WM_WINDOW_TYPE_UTILITY"},
	    {&fAtoms.motifWmHints, "_MOTIF_WM_HINTS"},
	    {&fAtoms.manager, "MANAGER"},
	    {&fAtoms.trayOpcode, "_NET_SYSTEM_TRAY_OPCODE"},
	    {&fAtoms.trayVisual, "_NET_SYSTEM_TRAY_VISUAL"},
	    {&fAtoms.trayOrientation, "_NET_SYSTEM_TRAY_ORIENTATION"},
	    {&fAtoms.traySelection, traySelection.c_str()},
	    {&fAtoms.compositorSelection, compositorSelection.c_str()},
	    {&fAtoms.xembed, "_XEMBED"},
	    {&fAtoms.xembedInfo, "_XEMBED_INFO"},
	};
	// All requests first, then all replies: one round trip.
	std::vector<xcb_intern_atom_cookie_t> cookies;
	for (const Name& name : names) {
		cookies.push_back(
		    xcb_intern_atom(fXcb, 0, static_cast<uint16>(strlen(name.name)), name.name));
	}
	for (size_t i = 0; i < cookies.size(); i++) {
		xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(fXcb, cookies[i], nullptr);
		*names[i].atom = reply != nullptr ? reply->atom : XCB_NONE;
		free(reply);
	}
}

void Connection::_FindArgbVisual()
{
	xcb_depth_iterator_t depths = xcb_screen_allowed_depths_iterator(fScreen);
	for (; depths.rem > 0; xcb_depth_next(&depths)) {
		if (depths.data->depth != 32)
			continue;
		xcb_visualtype_iterator_t visuals = xcb_depth_visuals_iterator(depths.data);
		for (; visuals.rem > 0; xcb_visualtype_next(&visuals)) {
			if (visuals.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR) {
				fArgbVisual = visuals.data->visual_id;
				return;
			}
		}
	}
}

bool Connection::HasAlpha(xcb_visualid_t visual) const
{
	if (visual == 0)
		return false;
	xcb_depth_iterator_t depths = xcb_screen_allowed_depths_iterator(fScreen);
	for (; depths.rem > 0; xcb_depth_next(&depths)) {
		xcb_visualtype_iterator_t visuals = xcb_depth_visuals_iterator(depths.data);
		for (; visuals.rem > 0; xcb_visualtype_next(&visuals)) {
			const xcb_visualtype_t* type = visuals.data;
			if (type->visual_id != visual)
				continue;
			uint32 colours = type->red_mask | type->green_mask | type->blue_mask;
			return depths.data->depth == 32 && type->_class == XCB_VISUAL_CLASS_TRUE_COLOR &&
			       colours == 0x00ffffff;
		}
	}
	return false;
}

bool Connection::Composited() const
{
	xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(
	    fXcb, xcb_get_selection_owner(fXcb, fAtoms.compositorSelection), nullptr);
	bool owned = reply != nullptr && reply->owner != XCB_NONE;
	free(reply);
	return owned;
}

bool Connection::WindowManagerSupports(xcb_atom_t atom) const
{
	// A window manager lists a few hundred atoms at most.
	constexpr uint32 kMaxSupported = 4096;
	xcb_get_property_reply_t* reply = xcb_get_property_reply(fXcb,
	    xcb_get_property(fXcb, 0, Root(), fAtoms.netSupported, XCB_ATOM_ATOM, 0, kMaxSupported),
	    nullptr);
	if (reply == nullptr)
		return false;
	bool found = false;
	if (reply->format == 32) {
		const xcb_atom_t* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
		int count = xcb_get_property_value_length(reply) / 4;
		for (int i = 0; i < count && !found; i++)
			found = atoms[i] == atom;
	}
	free(reply);
	return found;
}

void Connection::_ProbeShm()
{
	// The extension may be there and still unusable (a remote server
	// cannot see our memory): attach a small segment to find out.
	if (getenv("BPLATFORM_X11_NO_SHM") != nullptr)
		return;
	const xcb_query_extension_reply_t* shm = xcb_get_extension_data(fXcb, &xcb_shm_id);
	if (shm == nullptr || !shm->present)
		return;
	std::unique_ptr<ShmPresenter::Segments> segments = ServerSegments(fXcb);
	uint32 segment = 0;
	uint32* address = segments->Attach(4096, &segment);
	if (address == nullptr)
		return;
	fShmEventBase = shm->first_event;
	segments->Detach(segment, address);
}

void Connection::_ReadResources()
{
	xcb_get_property_reply_t* reply = xcb_get_property_reply(fXcb,
	    xcb_get_property(
	        fXcb, 0, Root(), XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0, kMaxResourceWords),
	    nullptr);
	std::string resources;
	if (reply != nullptr && reply->format == 8) {
		resources.assign(static_cast<const char*>(xcb_get_property_value(reply)),
		    static_cast<size_t>(xcb_get_property_value_length(reply)));
	}
	free(reply);
	std::lock_guard<std::mutex> lock(fResourceLock);
	fResources = std::move(resources);
}

int32 Connection::ScaleFactor() const
{
	std::lock_guard<std::mutex> lock(fResourceLock);
	return ScaleFromSettings(getenv("BPLATFORM_SCALE"), getenv("GDK_SCALE"), fResources.c_str());
}

BRect Connection::ScreenFrame() const
{
	BRect rootFrame(0, 0, fScreen->width_in_pixels - 1, fScreen->height_in_pixels - 1);
	if (!fHasRandr)
		return rootFrame;
	xcb_randr_get_monitors_reply_t* reply =
	    xcb_randr_get_monitors_reply(fXcb, xcb_randr_get_monitors(fXcb, Root(), 1), nullptr);
	if (reply == nullptr)
		return _PrimaryOutputFrame(rootFrame);
	BRect frame = rootFrame;
	bool found = false;
	xcb_randr_monitor_info_iterator_t monitors = xcb_randr_get_monitors_monitors_iterator(reply);
	for (; monitors.rem > 0; xcb_randr_monitor_info_next(&monitors)) {
		const xcb_randr_monitor_info_t* monitor = monitors.data;
		if (monitor->width == 0 || monitor->height == 0)
			continue;
		if (!found || monitor->primary) {
			frame = BRect(monitor->x, monitor->y, monitor->x + monitor->width - 1,
			    monitor->y + monitor->height - 1);
			found = true;
			if (monitor->primary)
				break;
		}
	}
	free(reply);
	return frame;
}

BRect Connection::_PrimaryOutputFrame(BRect fallback) const
{
	// Servers before RandR 1.5 know no monitors, but may name a primary
	// output: its CRTC is the main screen.
	xcb_randr_get_output_primary_reply_t* primary = xcb_randr_get_output_primary_reply(
	    fXcb, xcb_randr_get_output_primary(fXcb, Root()), nullptr);
	xcb_randr_output_t output = primary != nullptr ? primary->output : XCB_NONE;
	free(primary);
	if (output == XCB_NONE)
		return fallback;
	xcb_randr_get_output_info_reply_t* info = xcb_randr_get_output_info_reply(
	    fXcb, xcb_randr_get_output_info(fXcb, output, XCB_CURRENT_TIME), nullptr);
	xcb_randr_crtc_t crtc = info != nullptr ? info->crtc : XCB_NONE;
	free(info);
	if (crtc == XCB_NONE)
		return fallback;
	xcb_randr_get_crtc_info_reply_t* crtcInfo = xcb_randr_get_crtc_info_reply(
	    fXcb, xcb_randr_get_crtc_info(fXcb, crtc, XCB_CURRENT_TIME), nullptr);
	BRect frame = fallback;
	if (crtcInfo != nullptr && crtcInfo->width > 0 && crtcInfo->height > 0) {
		frame = BRect(crtcInfo->x, crtcInfo->y, crtcInfo->x + crtcInfo->width - 1,
		    crtcInfo->y + crtcInfo->height - 1);
	}
	free(crtcInfo);
	return frame;
}

// #pragma mark - tasks

void Connection::Post(std::function<void()> task)
{
	{
		std::lock_guard<std::mutex> lock(fTaskLock);
		if (fEnded)
			return;
	}
	fLoop->Post(std::move(task));
}

void Connection::After(std::chrono::milliseconds delay, std::function<void()> task)
{
	const bigtime_t wait = std::chrono::duration_cast<std::chrono::microseconds>(delay).count();
	fLoop->AddTimer(EventLoop::Now() + wait, std::move(task));
}

// #pragma mark - the loop's source

void Connection::_Serve(bool read)
{
	{
		std::lock_guard<std::mutex> lock(fTaskLock);
		if (fEnded)
			return;
	}
	// Runs of motion keep the last one.
	xcb_generic_event_t* motion = nullptr;
	for (;;) {
		xcb_generic_event_t* event =
		    read ? xcb_poll_for_event(fXcb) : xcb_poll_for_queued_event(fXcb);
		if (event == nullptr)
			break;
		uint8 type = event->response_type & 0x7f;
		if (motion != nullptr) {
			bool sameRun = type == XCB_MOTION_NOTIFY &&
			               reinterpret_cast<xcb_motion_notify_event_t*>(event)->event ==
			                   reinterpret_cast<xcb_motion_notify_event_t*>(motion)->event;
			if (!sameRun)
				_Dispatch(motion);
			free(motion);
			motion = nullptr;
		}
		if (type == XCB_MOTION_NOTIFY) {
			motion = event;
			continue;
		}
		_Dispatch(event);
		free(event);
	}
	if (motion != nullptr) {
		_Dispatch(motion);
		free(motion);
	}
	xcb_flush(fXcb);
	if (xcb_connection_has_error(fXcb) != 0)
		_DisplayLost();
}

void Connection::_DisplayLost()
{
	{
		std::lock_guard<std::mutex> lock(fTaskLock);
		fEnded = true;
	}
	// The loop serves the rest of the process on; the socket, which stays
	// readable for ever, leaves it.
	fLoop->Unwatch(xcb_get_file_descriptor(fXcb));
	// The application decides what a process without its display does;
	// BApplication quits.
	fprintf(stderr, "the X display went away\n");
	if (be_app != nullptr)
		be_app->PostMessage(kDisplayLost);
}

xcb_window_t Connection::_EventWindow(const xcb_generic_event_t* event) const
{
	switch (event->response_type & 0x7f) {
		case XCB_EXPOSE:
			return reinterpret_cast<const xcb_expose_event_t*>(event)->window;
		case XCB_BUTTON_PRESS:
		case XCB_BUTTON_RELEASE:
			return reinterpret_cast<const xcb_button_press_event_t*>(event)->event;
		case XCB_MOTION_NOTIFY:
			return reinterpret_cast<const xcb_motion_notify_event_t*>(event)->event;
		case XCB_ENTER_NOTIFY:
		case XCB_LEAVE_NOTIFY:
			return reinterpret_cast<const xcb_enter_notify_event_t*>(event)->event;
		case XCB_KEY_PRESS:
		case XCB_KEY_RELEASE:
			return reinterpret_cast<const xcb_key_press_event_t*>(event)->event;
		case XCB_FOCUS_IN:
		case XCB_FOCUS_OUT:
			return reinterpret_cast<const xcb_focus_in_event_t*>(event)->event;
		case XCB_CONFIGURE_NOTIFY:
			return reinterpret_cast<const xcb_configure_notify_event_t*>(event)->window;
		case XCB_REPARENT_NOTIFY:
			return reinterpret_cast<const xcb_reparent_notify_event_t*>(event)->window;
		case XCB_MAP_NOTIFY:
			return reinterpret_cast<const xcb_map_notify_event_t*>(event)->window;
		case XCB_UNMAP_NOTIFY:
			return reinterpret_cast<const xcb_unmap_notify_event_t*>(event)->window;
		case XCB_CLIENT_MESSAGE:
			return reinterpret_cast<const xcb_client_message_event_t*>(event)->window;
		case XCB_PROPERTY_NOTIFY:
			return reinterpret_cast<const xcb_property_notify_event_t*>(event)->window;
	}
	return XCB_NONE;
}

void Connection::_Dispatch(xcb_generic_event_t* event)
{
	// The send_event bit is masked off: input that a tray proxy or a test
	// tool synthesises counts like any other.
	uint8 type = event->response_type & 0x7f;
	if (type == 0)
		return; // an error for a request whose reply nobody waits for
	if (fKeyboard && type == fKeyboard->FirstEvent()) {
		fKeyboard->HandleEvent(event);
		return;
	}
	if (HasShm() && type == fShmEventBase + XCB_SHM_COMPLETION) {
		auto completion = reinterpret_cast<xcb_shm_completion_event_t*>(event);
		if (std::shared_ptr<XWindow> window = _Find(completion->drawable))
			window->ShmCompleted();
		return;
	}
	if ((type == XCB_SELECTION_REQUEST || type == XCB_SELECTION_CLEAR ||
	        type == XCB_SELECTION_NOTIFY) &&
	    fClipboard && fClipboard->HandleEvent(event, type))
		return;
	if (type == XCB_CLIENT_MESSAGE) {
		auto message = reinterpret_cast<xcb_client_message_event_t*>(event);
		if (message->window == Root() && message->type == fAtoms.manager) {
			if (message->data.data32[1] == fAtoms.traySelection)
				_WatchTrayManager();
			return;
		}
	}
	if (type == XCB_PROPERTY_NOTIFY) {
		auto changed = reinterpret_cast<xcb_property_notify_event_t*>(event);
		if (changed->window == Root()) {
			if (changed->atom == XCB_ATOM_RESOURCE_MANAGER) {
				_ReadResources();
				int32 scale = ScaleFactor();
				if (scale != fScale) {
					fScale = scale;
					// By copy: a window may leave the table meanwhile.
					auto windows = fWindows;
					for (auto& [id, window] : windows)
						window->DisplayScaleChanged(scale);
				}
			}
			return;
		}
	}
	if (type == XCB_DESTROY_NOTIFY) {
		auto destroyed = reinterpret_cast<xcb_destroy_notify_event_t*>(event);
		if (destroyed->window == fTrayManager && fTrayManager != XCB_NONE)
			_WatchTrayManager();
		// Our own windows leave the table before they are destroyed: one
		// still in it was destroyed by another client.
		else if (std::shared_ptr<XWindow> window = _Find(destroyed->window))
			window->HandleDestroyed();
		return;
	}
	if (std::shared_ptr<XWindow> window = _Find(_EventWindow(event)))
		window->HandleEvent(event, type);
}

// #pragma mark - windows

void Connection::AddWindow(xcb_window_t id, std::shared_ptr<XWindow> window)
{
	fWindows[id] = std::move(window);
}

void Connection::RemoveWindow(xcb_window_t id)
{
	auto found = fWindows.find(id);
	if (found == fWindows.end())
		return;
	if (fGrabber == found->second.get()) {
		// The server drops a grab when its window goes; forget it here too.
		fGrabber = nullptr;
		fGrabbed = false;
	}
	fWindows.erase(found);
}

std::shared_ptr<XWindow> Connection::_Find(xcb_window_t id) const
{
	auto found = fWindows.find(id);
	return found != fWindows.end() ? found->second : nullptr;
}

void Connection::SendClientMessage(xcb_window_t destination, xcb_window_t window, xcb_atom_t type,
    uint32 d0, uint32 d1, uint32 d2, uint32 d3, uint32 d4, uint32 eventMask)
{
	// xcb_send_event copies 32 bytes, whatever the event's type.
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
	xcb_send_event(fXcb, 0, destination, eventMask, buffer);
}

// #pragma mark - the input grab

void Connection::UpdateGrab()
{
	// The newest menu on screen takes the grab, else the newest modal-all
	// window: a menu of a modal window works, and closing it gives the
	// grab back.
	XWindow* wanted = nullptr;
	for (const auto& [id, window] : fWindows) {
		if (!window->WantsGrab())
			continue;
		if (wanted == nullptr || (window->IsMenu() && !wanted->IsMenu()) ||
		    (window->IsMenu() == wanted->IsMenu() && window->ShowSerial() > wanted->ShowSerial())) {
			wanted = window.get();
		}
	}
	if (wanted == fGrabber && (fGrabbed || wanted == nullptr))
		return;
	if (wanted == nullptr) {
		xcb_ungrab_pointer(fXcb, XCB_CURRENT_TIME);
		xcb_ungrab_keyboard(fXcb, XCB_CURRENT_TIME);
		fGrabber = nullptr;
		fGrabbed = false;
		return;
	}
	if (wanted != fGrabber)
		fGrabAttempts = 0;
	fGrabber = wanted;
	fGrabbed = _TryGrab(wanted);
	// Another program holds a grab (its menu, say): try again a little
	// later, a bounded number of times; a later map or focus tries anew.
	if (!fGrabbed && ++fGrabAttempts < kGrabAttempts && !fGrabRetryPending) {
		fGrabRetryPending = true;
		After(kGrabRetryInterval, [this] {
			fGrabRetryPending = false;
			UpdateGrab();
		});
	}
}

bool Connection::_TryGrab(XWindow* window)
{
	// owner_events off: all pointer input comes to the grabbing window,
	// also what happens over our other windows, so that a click anywhere
	// outside a menu closes it and nothing outside a modal window reacts.
	const uint16 pointerEvents = XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
	                             XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_ENTER_WINDOW |
	                             XCB_EVENT_MASK_LEAVE_WINDOW;
	xcb_grab_pointer_cookie_t pointer = xcb_grab_pointer(fXcb, 0, window->Id(), pointerEvents,
	    XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME);
	xcb_grab_keyboard_cookie_t keyboard = xcb_grab_keyboard(
	    fXcb, 0, window->Id(), XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
	xcb_grab_pointer_reply_t* pointerReply = xcb_grab_pointer_reply(fXcb, pointer, nullptr);
	xcb_grab_keyboard_reply_t* keyboardReply = xcb_grab_keyboard_reply(fXcb, keyboard, nullptr);
	bool grabbed = pointerReply != nullptr && pointerReply->status == XCB_GRAB_STATUS_SUCCESS &&
	               keyboardReply != nullptr && keyboardReply->status == XCB_GRAB_STATUS_SUCCESS;
	free(pointerReply);
	free(keyboardReply);
	return grabbed;
}

// #pragma mark - the tray's manager

void Connection::_WatchTrayManager()
{
	// Under a server grab, so that the owner cannot vanish between the
	// question and the event selection on it.
	xcb_grab_server(fXcb);
	xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(
	    fXcb, xcb_get_selection_owner(fXcb, fAtoms.traySelection), nullptr);
	xcb_window_t owner = reply != nullptr ? reply->owner : XCB_NONE;
	free(reply);
	if (owner != XCB_NONE) {
		const uint32 events = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
		xcb_change_window_attributes(fXcb, owner, XCB_CW_EVENT_MASK, &events);
	}
	xcb_ungrab_server(fXcb);
	xcb_flush(fXcb);
	if (owner != fTrayManager)
		_TrayManagerChanged(owner);
}

void Connection::_TrayManagerChanged(xcb_window_t owner)
{
	fTrayManager = owner;
	// Copies, since a window may re-create its X window meanwhile.
	std::vector<std::shared_ptr<XWindow>> trays;
	for (const auto& [id, window] : fWindows) {
		if (window->IsTray())
			trays.push_back(window);
	}
	for (const std::shared_ptr<XWindow>& tray : trays)
		tray->TrayManagerChanged(owner);
}

} // namespace platform::x11
