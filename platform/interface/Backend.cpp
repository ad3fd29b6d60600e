/*
 * Picks the process's one display backend and gives the interface code a common way to its
 * clipboards and input messages. Factories wait in a map by name until the first CurrentBackend()
 * call, which reads BPLATFORM_BACKEND and keeps what it gets, so a factory registered after that
 * call has no effect. One lock covers the map and the choice; the clipboard texts have another,
 * inside the backend.
 */
#include <interface/Backend.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include <OS.h>

#include <application/LooperPrivate.h>
#include <interface/DisplayScale.h>

namespace platform {

namespace {

std::mutex sBackendLock;

// The process's backend, made on first use. It is destroyed at exit in the
// reverse order of that first use, not of the library's loading: before
// whatever the program made earlier (a test's X server, say) goes away.
std::unique_ptr<Backend>& ProcessBackend()
{
	static std::unique_ptr<Backend> backend;
	return backend;
}

// Built on first use, so that a registration made while static objects are still being constructed
// finds a map to go into.
std::map<std::string, BackendFactory>& Factories()
{
	static std::map<std::string, BackendFactory> factories;
	return factories;
}

} // namespace

void RegisterBackend(const char* name, BackendFactory factory)
{
	if (name == nullptr || factory == nullptr)
		return;
	std::lock_guard<std::mutex> lock(sBackendLock);
	Factories()[name] = factory;
}

Backend& CurrentBackend()
{
	std::lock_guard<std::mutex> lock(sBackendLock);
	std::unique_ptr<Backend>& backend = ProcessBackend();
	if (!backend) {
		const char* wanted = getenv("BPLATFORM_BACKEND");
		if (wanted != nullptr && strcmp(wanted, "headless") != 0) {
			// The factory found here runs with sBackendLock held, so it must not call
			// RegisterBackend() or CurrentBackend(). An unknown name or a null result leads to the
			// headless backend.
			auto found = Factories().find(wanted);
			if (found != Factories().end())
				backend = found->second();
		}
		// Without a display of the kind asked for, windows still work.
		if (!backend)
			backend = CreateHeadlessBackend();
	}
	return *backend;
}

int32 Backend::ScaleFactor() const
{
	return ScaleFromEnvironment();
}

void Backend::SetClipboardText(ClipboardKind which, const BString& text)
{
	std::lock_guard<std::mutex> lock(fClipboardLock);
	fClipboards[static_cast<int>(which)] = text;
}

bool Backend::GetClipboardText(ClipboardKind which, BString* text)
{
	std::lock_guard<std::mutex> lock(fClipboardLock);
	*text = fClipboards[static_cast<int>(which)];
	// An empty text counts as none.
	return !text->IsEmpty();
}

void SetClipboardText(ClipboardKind which, const BString& text)
{
	CurrentBackend().SetClipboardText(which, text);
}

bool GetClipboardText(ClipboardKind which, BString* text)
{
	text->SetTo("");
	return CurrentBackend().GetClipboardText(which, text);
}

BMessage MakeMouseMessage(uint32 what, BPoint where, uint32 buttons, int32 clicks, uint32 modifiers)
{
	BMessage message(what);
	message.AddPoint("where", where);
	message.AddInt32("buttons", static_cast<int32>(buttons));
	message.AddInt32("clicks", clicks);
	message.AddInt32("modifiers", static_cast<int32>(modifiers));
	message.AddInt64("when", system_time());
	return message;
}

BMessage MakeKeyMessage(uint32 what, const char* bytes, int32 key, uint32 modifiers, int32 repeat)
{
	BMessage message(what);
	// A null becomes an empty string, which keeps text[0] readable and makes "byte" 0.
	const char* text = bytes != nullptr ? bytes : "";
	message.AddString("bytes", text);
	message.AddInt8("byte", static_cast<int8>(text[0]));
	message.AddInt32("key", key);
	message.AddInt32("modifiers", static_cast<int32>(modifiers));
	message.AddInt64("when", system_time());
	// A missing repeat count reads as 0, a fresh press, in AlertGuard::TakeKeyDown().
	if (what == B_KEY_DOWN && repeat > 0)
		message.AddInt32("be:key_repeat", repeat);
	return message;
}

status_t DeliverInput(const BMessenger& window, const BMessage& message)
{
	return SendPlatformMessage(window, message);
}

status_t DeliverWindowEvent(const BMessenger& window, const BMessage& message)
{
	return window.SendMessage(&message);
}

} // namespace platform
