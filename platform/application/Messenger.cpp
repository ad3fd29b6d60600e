/*
 * Turns a handler or looper pointer into tokens once, at construction, and looks them up in the
 * registry again at each later call. A send queues a copy of the message, so the caller keeps its
 * own. The port found is held by a shared pointer during the call, so it outlasts a looper that
 * goes meanwhile.
 */
#include <Messenger.h>

#include <Handler.h>
#include <Looper.h>
#include <Message.h>

#include <application/LooperPrivate.h>

#include "LooperPort.h"
#include "Registry.h"

BMessenger::BMessenger(const BHandler* handler, const BLooper* looper, status_t* result)
{
	status_t status = B_OK;
	if (handler != nullptr) {
		// The handler decides the target; on a mismatch only the status tells, as both tokens are
		// already stored.
		fHandlerToken = handler->Token();
		fLooperToken = platform::LooperTokenOf(fHandlerToken);
		if (looper != nullptr && handler->Looper() != looper)
			status = B_MISMATCHED_VALUES;
	} else if (looper != nullptr) {
		fLooperToken = looper->Token();
	} else {
		status = B_BAD_VALUE;
	}
	if (result != nullptr)
		*result = status;
}

status_t BMessenger::SendMessage(const BMessage* message, BHandler*, bigtime_t) const
{
	if (message == nullptr)
		return B_BAD_VALUE;
	platform::Resolved target;
	if (!platform::Resolve(fHandlerToken, fLooperToken, &target))
		return B_BAD_HANDLER;
	// If the port closes after the lookup, Post() gives B_BAD_HANDLER too, as for a target already
	// gone.
	return target.port->Post(std::make_unique<BMessage>(*message), target.handlerToken);
}

namespace platform {

status_t SendPlatformMessage(const BMessenger& target, const BMessage& message)
{
	Resolved resolved;
	if (!Resolve(target.fHandlerToken, target.fLooperToken, &resolved))
		return B_BAD_HANDLER;
	// Runner 0 marks a post by no runner; the kind lets a looper waiting inside a handler take it.
	return resolved.port->Post(
	    std::make_unique<BMessage>(message), resolved.handlerToken, 0, MessageKind::kPlatform);
}

} // namespace platform

status_t BMessenger::SendMessage(uint32 what, BHandler* replyTo) const
{
	BMessage message(what);
	return SendMessage(&message, replyTo);
}

bool BMessenger::IsValid() const
{
	platform::Resolved target;
	return platform::Resolve(fHandlerToken, fLooperToken, &target) && !target.port->IsClosed();
}

BHandler* BMessenger::Target(BLooper** looper) const
{
	platform::Resolved target;
	if (!platform::Resolve(fHandlerToken, fLooperToken, &target)) {
		if (looper != nullptr)
			*looper = nullptr;
		return nullptr;
	}
	if (looper != nullptr)
		*looper = static_cast<BLooper*>(target.looper);
	// No lock is held on return, so both pointers only reflect the moment of the lookup.
	return target.handler;
}

bool BMessenger::LockTarget() const
{
	// The lock is reached through the port, never through the looper, which
	// may be deleting itself right now; a looper deletes itself only while it
	// holds its lock, so once the lock is ours the looper is alive.
	platform::Resolved target;
	if (!platform::Resolve(fHandlerToken, fLooperToken, &target))
		return false;
	return target.port->TargetLock().Lock();
}
