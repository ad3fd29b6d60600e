/*
 * Keeps one table, under one mutex, that maps tokens to handlers and loopers. A looper is entered
 * like a handler, and can be resolved once SetLooperPort has given its entry a port. Resolve
 * follows handler to looper to port in a single locked step and shares ownership of the port, so
 * the port outlasts the entry for as long as a sender uses it.
 */
#include "Registry.h"

#include <mutex>
#include <unordered_map>

#include "LooperPort.h"

namespace platform {

namespace {

struct Target {
	BHandler* handler;
	int32 looperToken;
	std::shared_ptr<LooperPort> port; // loopers only
};

std::mutex sLock;
int32 sNextToken = 1;

std::unordered_map<int32, Target>& Targets()
{
	// Never destroyed: threads that outlive main() (a window's, the
	// display's) may still send while the process exits.
	static auto* targets = new std::unordered_map<int32, Target>();
	return *targets;
}

} // namespace

int32 RegisterHandler(BHandler* handler)
{
	std::lock_guard<std::mutex> lock(sLock);
	// Tokens count up and are not handed out again, so a stale one finds nothing instead of a
	// newer object.
	int32 token = sNextToken++;
	Targets()[token] = Target{handler, -1, nullptr};
	return token;
}

void UnregisterHandler(int32 token)
{
	// Declared outside the locked block so that, if this is the last reference, the port is
	// destroyed after sLock is released.
	std::shared_ptr<LooperPort> port;
	{
		std::lock_guard<std::mutex> lock(sLock);
		auto found = Targets().find(token);
		if (found == Targets().end())
			return;
		port = std::move(found->second.port);
		Targets().erase(found);
	}
}

void SetHandlerLooper(int32 handlerToken, int32 looperToken)
{
	std::lock_guard<std::mutex> lock(sLock);
	auto found = Targets().find(handlerToken);
	if (found != Targets().end())
		found->second.looperToken = looperToken;
}

void SetLooperPort(int32 looperToken, std::shared_ptr<LooperPort> port)
{
	std::lock_guard<std::mutex> lock(sLock);
	auto found = Targets().find(looperToken);
	if (found != Targets().end())
		found->second.port = std::move(port);
}

bool Resolve(int32 handlerToken, int32 looperToken, Resolved* resolved)
{
	std::lock_guard<std::mutex> lock(sLock);
	// The handler's present looper replaces the one passed in, so messages follow a handler that
	// has moved. A negative handler token means the looper itself is the target.
	if (handlerToken >= 0) {
		auto handler = Targets().find(handlerToken);
		if (handler == Targets().end())
			return false;
		looperToken = handler->second.looperToken;
		resolved->handler = handler->second.handler;
	}
	// A handler without a looper has -1 here, which matches no entry. The handler may already be
	// filled in by then, so callers must use the result only on true.
	auto looper = Targets().find(looperToken);
	if (looper == Targets().end() || looper->second.port == nullptr)
		return false;
	resolved->port = looper->second.port;
	resolved->handlerToken = handlerToken;
	resolved->looper = looper->second.handler;
	return true;
}

int32 LooperTokenOf(int32 handlerToken)
{
	std::lock_guard<std::mutex> lock(sLock);
	auto found = Targets().find(handlerToken);
	return found != Targets().end() ? found->second.looperToken : -1;
}

} // namespace platform
