// The registry of live message targets. Handlers and loopers enter it when
// they are made and leave it when they are destroyed; messengers resolve
// their tokens here at each send, under one lock, and never follow a
// pointer to an object that may be gone.
#pragma once

#include <memory>

#include <SupportDefs.h>

class BHandler;

namespace platform {

class LooperPort;

int32 RegisterHandler(BHandler* handler);
void UnregisterHandler(int32 token);
// The looper a handler belongs to now (-1: none).
void SetHandlerLooper(int32 handlerToken, int32 looperToken);
// A looper registers its port under its own token.
void SetLooperPort(int32 looperToken, std::shared_ptr<LooperPort> port);

struct Resolved {
	std::shared_ptr<LooperPort> port;
	int32 handlerToken = -1;
	BHandler* handler = nullptr;
	BHandler* looper = nullptr;
};

// Finds the port that serves a messenger's target; false if it is gone.
bool Resolve(int32 handlerToken, int32 looperToken, Resolved* resolved);
int32 LooperTokenOf(int32 handlerToken);

} // namespace platform
