// A method call's arguments from a fuzz input: values of every D-Bus type
// in a signature, drawn from the input's bytes, always ones that sd-bus
// sends (strings of valid UTF-8, well-formed object paths), so that the
// handlers, not the message checks before them, see what is odd in them.
#pragma once

#include <systemd/sd-bus.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <string>

namespace fuzz {

// A method of an object's interface, with its arguments' and its reply's
// signatures.
struct Method {
	const char* interface;
	const char* member;
	const char* in;
	const char* out;
};

// A property of an interface, with its type.
struct Property {
	const char* interface;
	const char* name;
	const char* type;
};

// Appends values for every complete type of `signature` to `message`; what
// sd-bus said of the first that failed, else 0 or more.
int AppendArguments(sd_bus_message* message, const char* signature, FuzzedDataProvider& data);

// A string from the input, made valid UTF-8 (what is not becomes '?'), of at
// most `maxLength` bytes before that.
std::string ValidText(FuzzedDataProvider& data, size_t maxLength);
// An object path from the input: `prefix` (itself a valid path, or empty)
// followed by elements made of the input's letters, digits and '_'.
std::string ObjectPath(FuzzedDataProvider& data, const std::string& prefix);

} // namespace fuzz
