#include <Looper.h>

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include <AppDefs.h>
#include <Message.h>

#include <application/LooperPrivate.h>

#include "LooperPort.h"
#include "LooperLock.h"
#include "Registry.h"

namespace {

// Asks a running loop to end; only the platform posts it.
constexpr uint32 kQuitLoop = '_QIT';

thread_local BLooper* tCurrentLooper = nullptr;

// The calling thread's id, asked of the kernel once: every lock and unlock of
// a looper asks for it, and a system call on each would cost more than the
// rest of handling a tick.
thread_local thread_id tThreadId = -1;

// A forked child runs on a thread of its own id, which starts from the cached
// value of the thread that forked.
void ForgetThreadId()
{
	tThreadId = -1;
}

} // namespace

thread_id find_thread(const char* name)
{
	if (name != nullptr)
		return -1;
	if (tThreadId < 0) {
		static const int kForgetAfterFork = pthread_atfork(nullptr, nullptr, ForgetThreadId);
		(void)kForgetAfterFork;
		tThreadId = static_cast<thread_id>(syscall(SYS_gettid));
	}
	return tThreadId;
}

BLooper::BLooper(const char* name)
    : BHandler(name), fPort(std::make_shared<platform::LooperPort>()), fLock(&fPort->TargetLock())
{
	platform::SetLooperPort(Token(), fPort);
	_SetLooper(this);
	fHandlers.push_back(this);
}

BLooper::~BLooper()
{
	// Leave the registry first, so that no new message can find this looper.
	platform::SetLooperPort(Token(), nullptr);
	fPort->Close();
	for (BHandler* handler : fHandlers) {
		if (handler != this)
			handler->_SetLooper(nullptr);
	}
	fHandlers.clear();
	_SetLooper(nullptr);
	// A thread that found this looper before it left the registry and waits
	// for its lock learns that it is gone.
	fLock->Kill();
}

thread_id BLooper::Run()
{
	if (fPort->IsRunning() || fThread >= 0)
		return B_ALREADY_RUNNING;
	std::promise<thread_id> started;
	std::future<thread_id> id = started.get_future();
	std::promise<void> stored;
	std::future<void> go = stored.get_future();
	fPort->Start();
	std::thread([this, started = std::move(started), go = std::move(go)]() mutable {
		started.set_value(find_thread(nullptr));
		// The loop starts only once Run() has stored the id: a message that
		// was queued before Run() may quit the looper at once, and Quit()
		// tells its own thread by that id.
		go.wait();
		_Loop();
	}).detach();
	fThread = id.get();
	stored.set_value();
	return fThread;
}

void BLooper::_RunOnThisThread()
{
	fThread = find_thread(nullptr);
	fPort->Start();
	_Loop();
}

void BLooper::_Loop()
{
	std::shared_ptr<platform::LooperPort> port = fPort;
	platform::SetCurrentPort(port.get());
	tCurrentLooper = this;
	port->SetDispatcher([this](platform::LooperPort::Entry& nested) {
		if (_DispatchNested(nested.message.get(), nested.handlerToken))
			nested.message.release();
	});
	platform::LooperPort::Entry entry;
	bool quit = false;
	bool locked = false;
	while (!quit && port->Take(&entry)) {
		Lock();
		_DispatchOne(entry.message.get(), entry.handlerToken);
		quit = fQuitPending;
		// A looper that deletes itself stays locked until it is gone, so
		// that no other thread can lock it in between and find it deleted
		// under its hands.
		locked = quit && fDeleteOnQuit;
		if (!locked)
			Unlock();
		if (fDetached)
			entry.message.release();
		fDetached = false;
		entry.message.reset();
		if (!quit)
			port->Done();
	}
	port->SetDispatcher(nullptr);
	bool deleteSelf = fDeleteOnQuit;
	tCurrentLooper = nullptr;
	if (deleteSelf) {
		if (!locked)
			Lock();
		delete this;
	}
	platform::SetCurrentPort(nullptr);
	port->MarkStopped();
}

// One of the platform's messages, while a handler of this looper waits for
// an answer: the waiting handler keeps its current message.
bool BLooper::_DispatchNested(BMessage* message, int32 handlerToken)
{
	BMessage* current = fCurrentMessage;
	bool detached = fDetached;
	fDetached = false;
	Lock();
	_DispatchOne(message, handlerToken);
	Unlock();
	bool nestedDetached = fDetached;
	fCurrentMessage = current;
	fDetached = detached;
	return nestedDetached;
}

void BLooper::_DispatchOne(BMessage* message, int32 handlerToken)
{
	if (message->what == kQuitLoop && handlerToken == -2) {
		fQuitPending = true;
		return;
	}
	BHandler* handler = nullptr;
	if (handlerToken < 0) {
		handler = fPreferred != nullptr ? fPreferred : this;
	} else {
		for (BHandler* candidate : fHandlers) {
			if (candidate->Token() == handlerToken) {
				handler = candidate;
				break;
			}
		}
	}
	// The handler left this looper after the message was sent: it is lost.
	if (handler == nullptr)
		return;
	fCurrentMessage = message;
	message->fDelivered = true;
	if (!_TakesFirst(message, handler))
		DispatchMessage(message, handler);
	fCurrentMessage = nullptr;
}

bool BLooper::_TakesFirst(BMessage*, BHandler*)
{
	return false;
}

void BLooper::DispatchMessage(BMessage* message, BHandler* handler)
{
	if (message->what == B_QUIT_REQUESTED && handler == this) {
		if (QuitRequested())
			Quit();
		return;
	}
	handler->MessageReceived(message);
}

void BLooper::MessageReceived(BMessage* message)
{
	BHandler::MessageReceived(message);
}

BMessage* BLooper::DetachCurrentMessage()
{
	BMessage* message = fCurrentMessage;
	if (message != nullptr)
		fDetached = true;
	fCurrentMessage = nullptr;
	return message;
}

void BLooper::Quit()
{
	if (!fPort->IsRunning()) {
		// Never run (or already ended): there is no thread to delete it.
		if (fDeleteOnQuit)
			delete this;
		return;
	}
	if (fThread == find_thread(nullptr)) {
		fQuitPending = true;
		return;
	}
	// Another thread: let go of its locks, ask the loop to end and wait.
	int32 held = fLock->CountLocksOfCaller();
	for (int32 i = 0; i < held; i++)
		Unlock();
	std::shared_ptr<platform::LooperPort> port = fPort;
	if (port->Post(std::make_unique<BMessage>(kQuitLoop), -2) == B_OK)
		port->WaitStopped();
}

bool BLooper::QuitRequested()
{
	return true;
}

status_t BLooper::PostMessage(uint32 command)
{
	BMessage message(command);
	return PostMessage(&message);
}

status_t BLooper::PostMessage(BMessage* message)
{
	return PostMessage(message, nullptr);
}

status_t BLooper::PostMessage(uint32 command, BHandler* handler, BHandler* replyTo)
{
	BMessage message(command);
	return PostMessage(&message, handler, replyTo);
}

status_t BLooper::PostMessage(BMessage* message, BHandler* handler, BHandler*)
{
	if (message == nullptr)
		return B_BAD_VALUE;
	int32 token = -1;
	if (handler != nullptr) {
		if (handler->Looper() != this)
			return B_MISMATCHED_VALUES;
		token = handler->Token();
	}
	return fPort->Post(std::make_unique<BMessage>(*message), token);
}

void BLooper::AddHandler(BHandler* handler)
{
	if (handler == nullptr || handler->Looper() == this)
		return;
	if (handler->Looper() != nullptr)
		handler->Looper()->RemoveHandler(handler);
	handler->_SetLooper(this);
	fHandlers.push_back(handler);
}

bool BLooper::RemoveHandler(BHandler* handler)
{
	if (handler == nullptr || handler == this)
		return false;
	auto found = std::find(fHandlers.begin(), fHandlers.end(), handler);
	if (found == fHandlers.end())
		return false;
	fHandlers.erase(found);
	if (fPreferred == handler)
		fPreferred = nullptr;
	handler->_SetLooper(nullptr);
	return true;
}

BHandler* BLooper::HandlerAt(int32 index) const
{
	if (index < 0 || static_cast<size_t>(index) >= fHandlers.size())
		return nullptr;
	return fHandlers[static_cast<size_t>(index)];
}

bool BLooper::Lock()
{
	return fLock->Lock();
}

void BLooper::Unlock()
{
	fLock->Unlock();
}

bool BLooper::IsLocked() const
{
	return fLock->IsLockedByCaller();
}

thread_id BLooper::LockingThread() const
{
	return fLock->Owner();
}

int32 BLooper::CountLocks() const
{
	return fLock->Count();
}

bool BLooper::IsRunning() const
{
	return fPort->IsRunning();
}

BLooper* BLooper::LooperForThread(thread_id thread)
{
	return thread == find_thread(nullptr) ? tCurrentLooper : nullptr;
}

namespace platform {

status_t LooperPrivate::PostPlatformMessage(BLooper* looper, const BMessage& message)
{
	return looper->fPort->Post(
	    std::make_unique<BMessage>(message), looper->Token(), 0, MessageKind::kPlatform);
}

bool LooperPrivate::IsWaiting(const BLooper* looper)
{
	return looper->fPort->IsWaiting();
}

} // namespace platform
