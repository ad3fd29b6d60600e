#include "AlertGuard.h"

#include <algorithm>

#include <Message.h>
#include <OS.h>

namespace platform {

void AlertGuard::Shown(bigtime_t when)
{
	fShownAt = std::max(fShownAt, when);
}

void AlertGuard::Mapped(bigtime_t when, bool frameFollows)
{
	fMappedAt = std::max(fMappedAt, when);
	fFramePending = frameFollows;
}

void AlertGuard::FirstFrame(bigtime_t when)
{
	// A frame of an earlier map (the alert was mapped again since) says
	// nothing of this one.
	if (!fFramePending)
		return;
	fFramePending = false;
	fFrameAt = std::max(fFrameAt, when);
}

bigtime_t AlertGuard::_QuietFrom() const
{
	bigtime_t from = std::max({fShownAt, fMappedAt, fFrameAt});
	if (fFramePending)
		from = std::max(from, fMappedAt + kFrameWait);
	return from;
}

bool AlertGuard::_Quiet(bigtime_t when) const
{
	// Not on screen yet: nothing can be meant for it.
	return fShownAt < 0 || when - _QuietFrom() < kQuietTime;
}

bigtime_t AlertGuard::_When(const BMessage& message)
{
	int64 when;
	if (message.FindInt64("when", &when) == B_OK)
		return when;
	return system_time();
}

std::string AlertGuard::_KeyOf(const BMessage& message)
{
	// The raw key where the display knows it (its repeats carry the same),
	// else the character.
	int32 key = 0;
	if (message.FindInt32("key", &key) == B_OK && key != 0)
		return "#" + std::to_string(key);
	const char* bytes = nullptr;
	if (message.FindString("bytes", &bytes) == B_OK && bytes != nullptr)
		return bytes;
	return std::string();
}

bool AlertGuard::_IsHeld(const std::string& key) const
{
	return std::find(fHeld.begin(), fHeld.end(), key) != fHeld.end();
}

bool AlertGuard::TakeKeyDown(const BMessage& message)
{
	const std::string key = _KeyOf(message);
	int32 repeat = 0;
	message.FindInt32("be:key_repeat", &repeat);
	if (repeat <= 0 && !_Quiet(_When(message)) && !_IsHeld(key))
		return true;
	// Held from before, or pressed too soon: until it is let go, nothing of
	// this key counts.
	if (!_IsHeld(key)) {
		if (fHeld.size() >= kMaxHeldKeys)
			fHeld.erase(fHeld.begin());
		fHeld.push_back(key);
	}
	return false;
}

void AlertGuard::KeyUp(const BMessage& message)
{
	const std::string key = _KeyOf(message);
	fHeld.erase(std::remove(fHeld.begin(), fHeld.end(), key), fHeld.end());
}

bool AlertGuard::TakeMouseDown(const BMessage& message) const
{
	return !_Quiet(_When(message));
}

bool AlertGuard::TakeClose(bigtime_t now) const
{
	return !_Quiet(now);
}

} // namespace platform
