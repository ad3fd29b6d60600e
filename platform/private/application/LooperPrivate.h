// What the platform's own pieces reach in a BLooper that a program may not:
// the port that holds its queue and wakes its thread (LooperPort.h, in the
// application kit).
#pragma once

#include <memory>

#include <Looper.h>

namespace platform {

class LooperPort;

class LooperPrivate {
public:
	LooperPrivate() = delete;

	// The looper's port; it outlives the looper for whoever holds it.
	static std::shared_ptr<LooperPort> PortOf(const BLooper* looper) { return looper->fPort; }
};

} // namespace platform
