/*
 * Offers a key message to the one registered listener and blocks the calling thread until it
 * answers or time runs out. KeyTaken() checks the flag, decodes the message, calls the listener
 * under the listener lock, then waits with that lock released. The KeyAnswer is shared, so a late
 * Give() still has an object to write to.
 */
#include "KeyOffer.h"

#include <atomic>
#include <cstring>

#include <AppDefs.h>
#include <Message.h>

namespace platform::accessibility {

namespace {

// Mirrors sListener != nullptr so that KeyTaken() can skip the lock; a stale true is caught by its
// null check.
std::atomic<bool> sListening{false};
// Held while a key is handed over, so that ListenToKeys(nullptr) returns
// only once no window is inside OfferKey().
std::mutex sListenerLock;
KeyListener* sListener = nullptr;

} // namespace

void KeyAnswer::Give(bool taken)
{
	{
		std::lock_guard<std::mutex> lock(fLock);
		if (fDone)
			return;
		fDone = true;
		fTaken = taken;
	}
	fGiven.notify_all();
}

bool KeyAnswer::Wait(std::chrono::steady_clock::time_point deadline)
{
	std::unique_lock<std::mutex> lock(fLock);
	fGiven.wait_until(lock, deadline, [this] { return fDone; });
	return fDone && fTaken;
}

void ListenToKeys(KeyListener* listener)
{
	// Not recursive: calling this from inside OfferKey() would deadlock.
	std::lock_guard<std::mutex> lock(sListenerLock);
	sListener = listener;
	sListening.store(listener != nullptr, std::memory_order_release);
}

bool KeyFromMessage(const BMessage& message, KeyEvent* key)
{
	int32 keysym = 0;
	int32 keycode = 0;
	int32 state = 0;
	int32 time = 0;
	const char* name = nullptr;
	const char* bytes = nullptr;
	if ((message.what != B_KEY_DOWN && message.what != B_KEY_UP) ||
	    message.FindInt32("be:keysym", &keysym) != B_OK ||
	    message.FindInt32("be:keycode", &keycode) != B_OK ||
	    message.FindString("be:key_name", &name) != B_OK)
		return false;
	message.FindInt32("be:key_state", &state);
	message.FindInt32("be:key_time", &time);
	if (message.FindString("bytes", &bytes) != B_OK)
		bytes = "";
	key->press = message.what == B_KEY_DOWN;
	key->keysym = keysym;
	key->keycode = static_cast<uint32>(keycode);
	key->modifiers = static_cast<uint32>(state);
	key->time = static_cast<uint32>(time);
	// A character is told as itself; a key that types none (an arrow, a
	// modifier, Return) by its name, as toolkits tell it.
	const auto first = static_cast<unsigned char>(bytes[0]);
	// "a" (0x61) is text; Tab (0x09) or empty bytes fall back to the name. Unsigned, so a UTF-8
	// lead byte such as 0xc3 counts as text.
	key->isText = first >= 0x20 && first != 0x7f;
	key->text = key->isText ? bytes : name;
	return true;
}

bool KeyTaken(const BMessage& message)
{
	if (!sListening.load(std::memory_order_acquire))
		return false;
	KeyEvent key;
	if (!KeyFromMessage(message, &key))
		return false;
	auto answer = std::make_shared<KeyAnswer>();
	// Set before the hand-over, so time spent in OfferKey() uses up the same bound.
	const auto deadline = std::chrono::steady_clock::now() + kKeyBound;
	{
		std::lock_guard<std::mutex> lock(sListenerLock);
		if (sListener == nullptr)
			return false;
		sListener->OfferKey(key, answer);
	}
	return answer->Wait(deadline);
}

} // namespace platform::accessibility
