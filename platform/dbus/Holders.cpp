/*
 * Releases and moves the sd-bus references that the two holders own. sd-bus's unref functions
 * accept null and return null, so empty holders need no check and Reset() leaves the holder empty.
 */
#include "Holders.h"

#include <systemd/sd-bus.h>

namespace platform::dbus {

Slot::~Slot()
{
	sd_bus_slot_unref(fSlot);
}

Slot& Slot::operator=(Slot&& other) noexcept
{
	// Without this test, a self-move would release the reference yet keep the pointer.
	if (this != &other) {
		sd_bus_slot_unref(fSlot);
		fSlot = std::exchange(other.fSlot, nullptr);
	}
	return *this;
}

void Slot::Reset()
{
	fSlot = sd_bus_slot_unref(fSlot);
}

Message Message::Ref(sd_bus_message* message)
{
	return Message(sd_bus_message_ref(message));
}

Message::~Message()
{
	sd_bus_message_unref(fMessage);
}

Message& Message::operator=(Message&& other) noexcept
{
	if (this != &other) {
		sd_bus_message_unref(fMessage);
		fMessage = std::exchange(other.fMessage, nullptr);
	}
	return *this;
}

void Message::Reset()
{
	fMessage = sd_bus_message_unref(fMessage);
}

} // namespace platform::dbus
