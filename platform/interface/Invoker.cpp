/*
 * Pairs a message with a messenger and sends the one through the other on Invoke. The invoker owns
 * its message: it deletes it when another replaces it and when it is itself destroyed.
 */
#include <Invoker.h>

#include <Handler.h>
#include <Looper.h>
#include <Message.h>

BInvoker::BInvoker() = default;

BInvoker::BInvoker(BMessage* message, const BHandler* handler, const BLooper* looper)
    : fMessage(message)
{
	if (handler != nullptr || looper != nullptr)
		SetTarget(handler, looper);
}

BInvoker::BInvoker(BMessage* message, BMessenger target) : fMessage(message)
{
	SetTarget(target);
}

BInvoker::~BInvoker()
{
	delete fMessage;
}

status_t BInvoker::SetMessage(BMessage* message)
{
	// Setting the same message again must not reach the delete, which would leave fMessage
	// dangling.
	if (message == fMessage)
		return B_OK;
	delete fMessage;
	fMessage = message;
	return B_OK;
}

uint32 BInvoker::Command() const
{
	return fMessage != nullptr ? fMessage->what : 0;
}

status_t BInvoker::SetTarget(const BHandler* handler, const BLooper* looper)
{
	status_t status = B_OK;
	fMessenger = BMessenger(handler, looper, &status);
	// Set by what was asked for, even when status reports an error.
	fHasTarget = handler != nullptr || looper != nullptr;
	return status;
}

status_t BInvoker::SetTarget(BMessenger messenger)
{
	fMessenger = messenger;
	fHasTarget = true;
	return B_OK;
}

BHandler* BInvoker::Target(BLooper** looper) const
{
	return fMessenger.Target(looper);
}

status_t BInvoker::Invoke(BMessage* message)
{
	// A message passed in replaces the stored one for this send only, and stays the caller's.
	BMessage* sent = message != nullptr ? message : fMessage;
	if (sent == nullptr)
		return B_BAD_VALUE;
	return fMessenger.SendMessage(sent);
}
