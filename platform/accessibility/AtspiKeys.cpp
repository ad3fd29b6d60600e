#include "AtspiKeys.h"

#include <systemd/sd-bus.h>

#include <cstdio>

#include "Bus.h"

namespace platform::accessibility {

namespace {

constexpr const char* kRegistry = "org.a11y.atspi.Registry";
constexpr const char* kControllerPath = "/org/a11y/atspi/registry/deviceeventcontroller";
constexpr const char* kController = "org.a11y.atspi.DeviceEventController";
// The registry tells of its listeners under the listeners' interface.
constexpr const char* kListenerInterface = "org.a11y.atspi.DeviceEventListener";
// A key event: its type, keysym, key code, modifier mask, time, text and
// whether that is text. The registry reads the code and the mask as 16-bit
// numbers and refuses the event otherwise, though its introspection data
// calls them unsigned 32-bit ones.
constexpr const char* kKeyEvent = "(uinnisb)";
// The protocol's event types.
constexpr uint32 kKeyPressed = 0;
constexpr uint32 kKeyReleased = 1;

} // namespace

struct AtspiKeys::Callbacks {
	static int ListenersChanged(sd_bus_message*, void* userdata, sd_bus_error*)
	{
		static_cast<AtspiKeys*>(userdata)->_AskListeners();
		return 0;
	}

	static int ListenersRead(sd_bus_message* reply, void* userdata, sd_bus_error*)
	{
		auto* self = static_cast<AtspiKeys*>(userdata);
		self->fAsking.Reset();
		// No registry, or one without the controller: nothing listens.
		bool any = false;
		if (!sd_bus_message_is_method_error(reply, nullptr) &&
		    sd_bus_message_enter_container(reply, 'a', "(souua(iisi)u(bbb))") > 0) {
			any = sd_bus_message_at_end(reply, false) == 0;
		}
		self->_SetListening(any);
		if (self->fAskAgain) {
			self->fAskAgain = false;
			self->_AskListeners();
		}
		return 0;
	}

	static int Answered(sd_bus_message* reply, void* userdata, sd_bus_error*)
	{
		auto* call = static_cast<Call*>(userdata);
		int taken = 0;
		// A listener that did not answer in time comes here as an error:
		// the key was not taken.
		if (sd_bus_message_is_method_error(reply, nullptr) ||
		    sd_bus_message_read(reply, "b", &taken) < 0)
			taken = 0;
		call->owner->_Finish(call, taken != 0);
		return 0;
	}
};

AtspiKeys::AtspiKeys(dbus::Bus& bus, std::function<void()> wake) : fBus(bus), fWake(std::move(wake))
{
	// First the news, then the list, so that no change falls in between.
	sd_bus_match_signal_async(fBus.Get(), fRegistered.Put(), kRegistry, nullptr, kListenerInterface,
	    "KeystrokeListenerRegistered", Callbacks::ListenersChanged, nullptr, this);
	sd_bus_match_signal_async(fBus.Get(), fDeregistered.Put(), kRegistry, nullptr,
	    kListenerInterface, "KeystrokeListenerDeregistered", Callbacks::ListenersChanged, nullptr,
	    this);
	_AskListeners();
}

AtspiKeys::~AtspiKeys()
{
	_SetListening(false);
	for (auto& [key, answer] : fWaiting)
		answer->Give(false);
	fWaiting.clear();
	for (Call& call : fCalls) {
		call.slot.Reset();
		call.answer->Give(false);
	}
}

void AtspiKeys::_AskListeners()
{
	// A screen reader registers a listener per modifier mask, each with its
	// own signal: the asks are folded into one at a time.
	if (fAsking) {
		fAskAgain = true;
		return;
	}
	dbus::Message ask;
	if (sd_bus_message_new_method_call(fBus.Get(), ask.Put(), kRegistry, kControllerPath,
	        kController, "GetKeystrokeListeners") < 0 ||
	    sd_bus_call_async(fBus.Get(), fAsking.Put(), ask.Get(), Callbacks::ListenersRead, this,
	        dbus::kCallTimeout) < 0)
		fAsking.Reset();
}

void AtspiKeys::_SetListening(bool listening)
{
	if (listening == fListening)
		return;
	fListening = listening;
	fprintf(stderr, "accessibility: %s\n",
	    listening ? "keys go to the registry's keystroke listeners"
	              : "no keystroke listener: keys go straight to the windows");
	ListenToKeys(listening ? this : nullptr);
	if (!listening) {
		std::lock_guard<std::mutex> lock(fLock);
		for (auto& [key, answer] : fWaiting)
			answer->Give(false);
		fWaiting.clear();
	}
}

void AtspiKeys::OfferKey(const KeyEvent& key, std::shared_ptr<KeyAnswer> answer)
{
	{
		std::lock_guard<std::mutex> lock(fLock);
		fWaiting.emplace_back(key, std::move(answer));
	}
	fWake();
}

void AtspiKeys::Send()
{
	std::vector<std::pair<KeyEvent, std::shared_ptr<KeyAnswer>>> waiting;
	{
		std::lock_guard<std::mutex> lock(fLock);
		waiting.swap(fWaiting);
	}
	for (auto& [key, answer] : waiting) {
		if (fCalls.size() >= kMaxCalls) {
			answer->Give(false);
			continue;
		}
		Call& call = fCalls.emplace_back();
		call.owner = this;
		call.answer = std::move(answer);
		if (!_Call(&call, key))
			_Finish(&call, false);
	}
}

bool AtspiKeys::_Call(Call* call, const KeyEvent& key)
{
	// The window waits no longer than this either.
	const auto bound = std::chrono::duration_cast<std::chrono::microseconds>(kKeyBound);
	dbus::Message notify;
	return sd_bus_message_new_method_call(fBus.Get(), notify.Put(), kRegistry, kControllerPath,
	           kController, "NotifyListenersSync") >= 0 &&
	       sd_bus_message_append(notify.Get(), kKeyEvent, key.press ? kKeyPressed : kKeyReleased,
	           key.keysym, static_cast<int16>(key.keycode), static_cast<int16>(key.modifiers),
	           static_cast<int32>(key.time), key.text.c_str(), key.isText ? 1 : 0) >= 0 &&
	       sd_bus_call_async(fBus.Get(), call->slot.Put(), notify.Get(), Callbacks::Answered, call,
	           static_cast<uint64_t>(bound.count())) >= 0;
}

void AtspiKeys::_Finish(Call* call, bool taken)
{
	call->answer->Give(taken);
	for (auto at = fCalls.begin(); at != fCalls.end(); ++at) {
		if (&*at == call) {
			fCalls.erase(at);
			return;
		}
	}
}

} // namespace platform::accessibility
