// Holders of sd-bus's reference-counted handles: a slot (the registration
// of an object, a match, a pending call) or a message (a call being made, a
// reply being filled, a signal, a call kept to be answered later). The
// reference goes when the holder does, on every path, so that the bus never
// calls back into an owner that is gone and nothing leaks on an early
// return. Move-only: the C++ form of systemd's _cleanup_(sd_bus_slot_unrefp)
// and _cleanup_(sd_bus_message_unrefp). This header needs none of sd-bus's
// (BusTypes.h), so that a class that holds one keeps sd-bus out of its own.
//
//     dbus::Message call;
//     if (sd_bus_message_new_method_call(bus, call.Put(), ...) < 0)
//         return;
//     sd_bus_call_async(bus, fCall.Put(), call.Get(), _Answered, this, timeout);
//     ...
//     fCall.Reset(); // the answer, should it still come, is dropped
#pragma once

#include <utility>

#include "BusTypes.h"

namespace platform::dbus {

class Slot {
public:
	Slot() = default;
	// Takes over the reference `slot` carries.
	explicit Slot(sd_bus_slot* slot) : fSlot(slot) {}
	~Slot();
	Slot(Slot&& other) noexcept : fSlot(std::exchange(other.fSlot, nullptr)) {}
	Slot& operator=(Slot&& other) noexcept;
	Slot(const Slot&) = delete;
	Slot& operator=(const Slot&) = delete;

	// Gives the slot up (harmless from the slot's own callback: sd-bus holds
	// a reference of its own while it calls).
	void Reset();
	// Where an sd-bus call puts a new slot; the one held before is given up.
	sd_bus_slot** Put()
	{
		Reset();
		return &fSlot;
	}

	sd_bus_slot* Get() const { return fSlot; }
	explicit operator bool() const { return fSlot != nullptr; }

private:
	sd_bus_slot* fSlot = nullptr;
};

class Message {
public:
	Message() = default;
	// Takes over the reference `message` carries.
	explicit Message(sd_bus_message* message) : fMessage(message) {}
	// Holds a reference of its own to a message somebody else holds (a call
	// sd-bus handed a callback, to be answered after the callback returns).
	static Message Ref(sd_bus_message* message);
	~Message();
	Message(Message&& other) noexcept : fMessage(std::exchange(other.fMessage, nullptr)) {}
	Message& operator=(Message&& other) noexcept;
	Message(const Message&) = delete;
	Message& operator=(const Message&) = delete;

	void Reset();
	// Where an sd-bus call puts a new message; the one held before is given
	// up.
	sd_bus_message** Put()
	{
		Reset();
		return &fMessage;
	}

	sd_bus_message* Get() const { return fMessage; }
	explicit operator bool() const { return fMessage != nullptr; }

private:
	sd_bus_message* fMessage = nullptr;
};

} // namespace platform::dbus
