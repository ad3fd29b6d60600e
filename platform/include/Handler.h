// A receiver of messages. A handler belongs to at most one looper, whose
// thread calls its MessageReceived() one message at a time.
#pragma once

#include <Archivable.h>
#include <String.h>
#include <SupportDefs.h>

class BLooper;
class BMessage;

class BHandler : public BArchivable {
public:
	explicit BHandler(const char* name = nullptr);
	explicit BHandler(BMessage* archive);
	virtual ~BHandler();

	virtual void MessageReceived(BMessage* message);
	status_t Archive(BMessage* archive, bool deep = true) const override;
	static BArchivable* Instantiate(BMessage* archive);

	BLooper* Looper() const;
	const char* Name() const { return fName.String(); }
	void SetName(const char* name) { fName = name; }

	BHandler* NextHandler() const { return fNextHandler; }
	void SetNextHandler(BHandler* handler) { fNextHandler = handler; }

	bool LockLooper();
	void UnlockLooper();

	// The handler's entry in the registry of live targets; messengers keep
	// this instead of a pointer.
	int32 Token() const { return fToken; }

private:
	friend class BLooper;
	void _SetLooper(BLooper* looper);

	BString fName;
	int32 fToken;
	BLooper* fLooper = nullptr;
	BHandler* fNextHandler = nullptr;
};
