// What the platform's own pieces reach in a BLooper that a program may not:
// the port that holds its queue and wakes its thread (LooperPort.h, in the
// application kit), and the platform's own messages.
//
// A looper's queue holds two kinds of message. The program's (everything a
// program posts or sends, its runners' ticks, and whatever calls the
// program's hooks or changes its views) are handled by the loop alone, one
// after the other in the order they came. The platform's own work for the
// looper (a window's redraw, the display's news for it that touches nothing
// of the program's, the tray host's moves of its window) is handled by the
// loop in the same order, and also while the looper's thread waits for an
// answer inside a handler (BAlert::Go(), a pop-up menu's Go()): the waiting
// window stays drawn and goes where the platform moves it, while the
// program's messages wait for the answer as the program expects. Input that
// reaches a window in such a wait is refused: the window is blocked by what
// it waits for.
#pragma once

#include <memory>

#include <Looper.h>
#include <Message.h>
#include <Messenger.h>
#include <SupportDefs.h>

namespace platform {

class LooperPort;

enum class MessageKind : uint8 {
	kProgram,
	kPlatform,
};

class LooperPrivate {
public:
	LooperPrivate() = delete;

	// The looper's port; it outlives the looper for whoever holds it.
	static std::shared_ptr<LooperPort> PortOf(const BLooper* looper) { return looper->fPort; }

	// Posts the platform's own work to the looper itself (not to its
	// preferred handler).
	static status_t PostPlatformMessage(BLooper* looper, const BMessage& message);
	// Whether the looper's thread waits for an answer inside a handler now.
	static bool IsWaiting(const BLooper* looper);
};

// Sends as BMessenger::SendMessage() does, as the platform's own work for
// the target.
status_t SendPlatformMessage(const BMessenger& target, const BMessage& message);

} // namespace platform
