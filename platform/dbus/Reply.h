// Answering a method call whose reply is more than sd_bus_reply_method_return()
// can say in one format string: containers, loops, arrays.
#pragma once

#include <systemd/sd-bus.h>

#include "Holders.h"

namespace platform::dbus {

// Makes the method return for `call`, lets `fill` append its arguments and
// sends it. `fill` takes the reply and returns what sd-bus returned (its
// last call, or the first that failed). The first failure, making, filling
// or sending, is returned as sd-bus said it and nothing is sent; else what
// sending returned. The reply is freed either way.
template <typename Fill> int SendReply(sd_bus_message* call, Fill&& fill)
{
	Message reply;
	int result = sd_bus_message_new_method_return(call, reply.Put());
	if (result >= 0)
		result = fill(reply.Get());
	if (result >= 0)
		result = sd_bus_send(nullptr, reply.Get(), nullptr);
	return result;
}

} // namespace platform::dbus
