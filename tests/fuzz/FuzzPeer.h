// A connection that a fuzz target's objects serve, with no bus daemon and
// no other process: the objects' side is opened as the program opens its
// own (dbus::Bus::OpenAddress, a bus client), on a socket of this process,
// whose other end (the peer) plays a panel or a screen reader. The peer
// answers the few calls a connection makes of the bus itself (Hello, a name
// asked for, a match added), then sends the calls of a fuzz input and waits
// for their answers, everything on one thread.
//
// With LW_FUZZ_TRACE set, every call and its answer is printed, to see what
// an input of a corpus does:
//     LW_FUZZ_TRACE=1 build-fuzz/tests/fuzz/fuzz_tray_item tests/fuzz/corpus/fuzz_tray_item/*
#pragma once

#include <systemd/sd-bus.h>

#include <functional>
#include <memory>

#include "Bus.h"
#include "Holders.h"

namespace fuzz {

class Peer {
public:
	// Aborts when the connection cannot be made: no fuzz run without it.
	Peer();
	~Peer();
	Peer(const Peer&) = delete;
	Peer& operator=(const Peer&) = delete;

	// The objects' connection, once it is ready (its Hello answered).
	platform::dbus::Bus& Objects() { return *fObjects; }
	// Hands the objects' connection over (an item takes its own); the peer
	// still serves it for as long as the new owner keeps it.
	std::unique_ptr<platform::dbus::Bus> TakeObjects();
	sd_bus* Get() const { return fPeer; }

	// A new call to the objects' side.
	int NewCall(platform::dbus::Message* call, const char* path, const char* interface,
	    const char* member) const;
	// Sends `call` and handles both ends until its answer is in. An answer
	// that waits for something else (a view's menu) is given a chance
	// through `stalled`, called once when nothing more moves. False when no
	// answer came.
	bool Call(sd_bus_message* call, platform::dbus::Message* answer,
	    const std::function<void()>& stalled = nullptr);
	// Handles both ends until nothing more moves.
	void Settle();

private:
	bool _Turn();

	std::unique_ptr<platform::dbus::Bus> fOwned;
	platform::dbus::Bus* fObjects = nullptr;
	sd_bus* fPeer = nullptr;
	platform::dbus::Slot fDaemon;
};

} // namespace fuzz
