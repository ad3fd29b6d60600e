/*
 * Ties each handler to a registry token for its lifetime and keeps the registry's record of its
 * looper in step with fLooper. Messages that nobody overrides travel along the fNextHandler chain.
 * LockLooper() and UnlockLooper() reach the lock of whichever looper holds the handler.
 */
#include <Handler.h>

#include <Looper.h>
#include <Message.h>

#include "Registry.h"

BHandler::BHandler(const char* name) : fName(name), fToken(platform::RegisterHandler(this)) {}

BHandler::BHandler(BMessage* archive)
    : BArchivable(archive), fToken(platform::RegisterHandler(this))
{
	const char* name = nullptr;
	if (archive != nullptr && archive->FindString("_name", &name) == B_OK)
		fName = name;
}

BHandler::~BHandler()
{
	platform::UnregisterHandler(fToken);
	// Leaves the looper's list, so that it can't dispatch to a deleted handler.
	if (fLooper != nullptr && fLooper != this)
		fLooper->RemoveHandler(this);
}

status_t BHandler::Archive(BMessage* archive, bool deep) const
{
	status_t status = BArchivable::Archive(archive, deep);
	if (status != B_OK)
		return status;
	if (fName.Length() > 0)
		status = archive->AddString("_name", fName.String());
	return status;
}

BArchivable* BHandler::Instantiate(BMessage* archive)
{
	if (!validate_instantiation(archive, "BHandler"))
		return nullptr;
	return new BHandler(archive);
}

void BHandler::MessageReceived(BMessage* message)
{
	if (fNextHandler != nullptr && fNextHandler != this)
		fNextHandler->MessageReceived(message);
}

BLooper* BHandler::Looper() const
{
	return fLooper;
}

void BHandler::_SetLooper(BLooper* looper)
{
	fLooper = looper;
	// Token -1 records that no looper holds the handler.
	platform::SetHandlerLooper(fToken, looper != nullptr ? looper->Token() : -1);
}

bool BHandler::LockLooper()
{
	BLooper* looper = fLooper;
	if (looper == nullptr || !looper->Lock())
		return false;
	// Lock() may block while the handler moves to another looper; the lock gained is then the
	// wrong one.
	if (fLooper != looper) {
		looper->Unlock();
		return false;
	}
	return true;
}

void BHandler::UnlockLooper()
{
	if (fLooper != nullptr)
		fLooper->Unlock();
}
