// The windows' keys offered to a stand-in for the registry's device event
// controller on a private dbus-daemon, as assistive technology gets them:
// only while the controller lists a keystroke listener, with the display's
// details of the key; a key the listener takes is not the window's, one it
// leaves is, and one it never answers is passed over after a short while,
// so that typing goes on.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <Alert.h>
#include <AppDefs.h>
#include <Messenger.h>
#include <TextControl.h>
#include <Window.h>
#include <interface/Backend.h>
#include <platform/VirtualClock.h>

#include "AtspiKeys.h"
#include "BoundedWait.h"
#include "Holders.h"
#include "InterfaceTestSupport.h"
#include "PrivateBusTest.h"
#include "StandInWatcher.h"

namespace {

using platform::accessibility::AtspiKeys;
using testsupport::WaitUntil;

constexpr const char* kRegistry = "org.a11y.atspi.Registry";
constexpr const char* kControllerPath = "/org/a11y/atspi/registry/deviceeventcontroller";
constexpr const char* kController = "org.a11y.atspi.DeviceEventController";

// What a NotifyListenersSync call carried.
struct Notified {
	uint32 type = 0;
	int32 keysym = 0;
	uint32 keycode = 0;
	uint32 modifiers = 0;
	int32 time = 0;
	std::string text;
	bool isText = false;
};

// The registry's controller as the test tells it to be: with or without a
// keystroke listener, and a listener that takes every key, leaves every
// key, or never answers.
class StandInController : public testsupport::Connection {
public:
	enum class Answer { kTake, kLeave, kNever };

	explicit StandInController(const std::string& address) : Connection(address)
	{
		static const sd_bus_vtable kVtable[] = {
		    SD_BUS_VTABLE_START(0),
		    SD_BUS_METHOD("GetKeystrokeListeners", "", "a(souua(iisi)u(bbb))", List, 0),
		    // As the registry reads it, whatever its introspection data say.
		    SD_BUS_METHOD("NotifyListenersSync", "(uinnisb)", "b", Notify, 0),
		    SD_BUS_VTABLE_END,
		};
		fOk = Started() &&
		      sd_bus_add_object_vtable(
		          Get(), nullptr, kControllerPath, kController, kVtable, this) >= 0 &&
		      sd_bus_request_name(Get(), kRegistry, 0) >= 0;
	}

	bool Ok() const { return fOk; }

	// On the serving thread, or before it runs.
	void SetListener(bool listening)
	{
		fListening = listening;
		platform::dbus::Message signal;
		sd_bus_message_new_signal(Get(), signal.Put(), kControllerPath,
		    "org.a11y.atspi.DeviceEventListener",
		    listening ? "KeystrokeListenerRegistered" : "KeystrokeListenerDeregistered");
		_AppendListener(signal.Get());
		sd_bus_send(Get(), signal.Get(), nullptr);
	}

	std::atomic<Answer> answer{Answer::kLeave};

	std::vector<Notified> Got() const
	{
		std::lock_guard<std::mutex> lock(fLock);
		return fGot;
	}

private:
	void _AppendListener(sd_bus_message* message)
	{
		sd_bus_message_open_container(message, 'r', "souua(iisi)u(bbb)");
		sd_bus_message_append(message, "sou", ":1.99", "/org/a11y/atspi/listeners/0", 0u);
		sd_bus_message_append(message, "u", 3u);
		sd_bus_message_append(message, "a(iisi)", 0);
		sd_bus_message_append(message, "u(bbb)", 0u, 1, 1, 0);
		sd_bus_message_close_container(message);
	}

	static int List(sd_bus_message* call, void* data, sd_bus_error*)
	{
		auto* self = static_cast<StandInController*>(data);
		platform::dbus::Message reply;
		sd_bus_message_new_method_return(call, reply.Put());
		sd_bus_message_open_container(reply.Get(), 'a', "(souua(iisi)u(bbb))");
		if (self->fListening)
			self->_AppendListener(reply.Get());
		sd_bus_message_close_container(reply.Get());
		return sd_bus_send(nullptr, reply.Get(), nullptr);
	}

	static int Notify(sd_bus_message* call, void* data, sd_bus_error*)
	{
		auto* self = static_cast<StandInController*>(data);
		Notified got;
		const char* text = nullptr;
		int isText = 0;
		int16_t keycode = 0;
		int16_t modifiers = 0;
		if (sd_bus_message_read(call, "(uinnisb)", &got.type, &got.keysym, &keycode, &modifiers,
		        &got.time, &text, &isText) < 0)
			return -EINVAL;
		got.keycode = static_cast<uint16_t>(keycode);
		got.modifiers = static_cast<uint16_t>(modifiers);
		got.text = text;
		got.isText = isText != 0;
		{
			std::lock_guard<std::mutex> lock(self->fLock);
			self->fGot.push_back(got);
		}
		Answer answer = self->answer;
		if (answer == Answer::kNever) {
			// Kept, so that no error goes back either.
			self->fUnanswered.push_back(platform::dbus::Message::Ref(call));
			return 1;
		}
		return sd_bus_reply_method_return(call, "b", answer == Answer::kTake ? 1 : 0);
	}

	bool fOk = false;
	bool fListening = false;
	mutable std::mutex fLock;
	std::vector<Notified> fGot;
	std::vector<platform::dbus::Message> fUnanswered;
};

// A key as the X11 display posts it.
BMessage DisplayKey(uint32 what, const char* bytes, int32 keysym, int32 keycode, const char* name)
{
	BMessage message = platform::MakeKeyMessage(what, bytes, keycode - 8);
	message.AddInt32("be:keysym", keysym);
	message.AddInt32("be:keycode", keycode);
	message.AddInt32("be:key_state", 0x1);
	message.AddInt32("be:key_time", 4242);
	message.AddString("be:key_name", name);
	return message;
}

class AtspiKeysTest : public testsupport::PrivateBusTest {
protected:
	void SetUp() override
	{
		PrivateBusTest::SetUp();
		if (!BusReady())
			return;
		fController = std::make_unique<StandInController>(fDaemon.Address());
		ASSERT_TRUE(fController->Ok());
		fWake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
		ASSERT_GE(fWake, 0);
		fKeys = std::make_unique<AtspiKeys>(*fBus, [this] {
			uint64_t one = 1;
			[[maybe_unused]] ssize_t written = write(fWake, &one, sizeof(one));
		});
	}

	// A window with a text field that has the focus.
	void OpenField()
	{
		fWindow = new BWindow(BRect(50, 50, 350, 150), "Keys", B_TITLED_WINDOW, 0);
		fField = new BTextControl(BRect(10, 10, 250, 30), "field", "Pause Every", "", nullptr);
		fWindow->AddChild(fField);
		fField->MakeFocus(true);
		fRef = test::ShowAndSettle(fWindow);
	}

	void TearDown() override
	{
		if (fWindow != nullptr) {
			EXPECT_TRUE(test::CloseWindow(fRef));
		}
		StopLoop();
		fKeys.reset();
		if (fWake >= 0)
			close(fWake);
	}

	// The loop's thread, as the host runs the bridge: the bus of the keys
	// and the stand-in's connection, woken by a key to send.
	void StartLoop()
	{
		fLoop = std::thread([this] {
			while (!fStop) {
				std::vector<pollfd> fds = {{fBus->Fd(), fBus->Events(), 0},
				    {sd_bus_get_fd(fController->Get()),
				        static_cast<short>(sd_bus_get_events(fController->Get())), 0},
				    {fWake, POLLIN, 0}};
				poll(fds.data(), fds.size(), 5);
				uint64_t count;
				while (read(fWake, &count, sizeof(count)) > 0) {
				}
				if (fListen.exchange(kNoChange) != kNoChange)
					fController->SetListener(fWanted);
				fKeys->Send();
				fBus->Process();
				while (sd_bus_process(fController->Get(), nullptr) > 0) {
				}
				fKeysListening = fKeys->Listening();
			}
		});
	}

	void StopLoop()
	{
		fStop = true;
		if (fLoop.joinable())
			fLoop.join();
	}

	// Has the stand-in say a listener came or went, on the loop's thread,
	// and waits until the keys heard it.
	bool SetListener(bool listening)
	{
		fWanted = listening;
		fListen = 1;
		return WaitUntil([&] { return fKeysListening == listening; });
	}

	std::string Text()
	{
		fWindow->Lock();
		std::string text = fField->Text();
		fWindow->Unlock();
		return text;
	}

	void Type(const char* bytes, int32 keysym, int32 keycode, const char* name)
	{
		TypeTo(fWindow, bytes, keysym, keycode, name);
	}

	static void TypeTo(
	    BWindow* target, const char* bytes, int32 keysym, int32 keycode, const char* name)
	{
		BMessenger window(target);
		platform::DeliverInput(window, DisplayKey(B_KEY_DOWN, bytes, keysym, keycode, name));
		platform::DeliverInput(window, DisplayKey(B_KEY_UP, bytes, keysym, keycode, name));
	}

	static constexpr int kNoChange = 0;
	std::unique_ptr<StandInController> fController;
	std::unique_ptr<AtspiKeys> fKeys;
	int fWake = -1;
	std::thread fLoop;
	std::atomic<bool> fStop{false};
	std::atomic<int> fListen{kNoChange};
	std::atomic<bool> fWanted{false};
	std::atomic<bool> fKeysListening{false};
	BWindow* fWindow = nullptr;
	BTextControl* fField = nullptr;
	platform::headless::WindowRef fRef;
};

TEST_F(AtspiKeysTest, KeysGoToAListenerWithTheDisplaysDetailsOnlyWhileOneIsRegistered)
{
	if (!BusReady())
		return;
	OpenField();
	StartLoop();
	// Nobody listens: the keys go straight to the window.
	Type("a", 'a', 38, "a");
	ASSERT_TRUE(WaitUntil([&] { return Text() == "a"; })) << Text();
	EXPECT_TRUE(fController->Got().empty());

	ASSERT_TRUE(SetListener(true));
	Type("b", 'b', 56, "b");
	Type("\n", 0xff0d, 36, "Return");
	ASSERT_TRUE(WaitUntil([&] { return fController->Got().size() == 4; }))
	    << fController->Got().size();
	std::vector<Notified> got = fController->Got();
	struct Case {
		uint32 type;
		int32 keysym;
		uint32 keycode;
		const char* text;
		bool isText;
	};
	const Case expected[] = {
	    {0, 'b', 56, "b", true},
	    {1, 'b', 56, "b", true},
	    // A key that types no character goes by its name.
	    {0, 0xff0d, 36, "Return", false},
	    {1, 0xff0d, 36, "Return", false},
	};
	for (size_t i = 0; i < 4; i++) {
		SCOPED_TRACE(i);
		EXPECT_EQ(got[i].type, expected[i].type);
		EXPECT_EQ(got[i].keysym, expected[i].keysym);
		EXPECT_EQ(got[i].keycode, expected[i].keycode);
		EXPECT_EQ(got[i].modifiers, 0x1u);
		EXPECT_EQ(got[i].time, 4242);
		EXPECT_EQ(got[i].text, expected[i].text);
		EXPECT_EQ(got[i].isText, expected[i].isText);
	}
	EXPECT_TRUE(WaitUntil([&] { return Text() == "ab"; })) << Text();

	// A key that did not come from a display (typed for a client's own
	// request, or by a test) is not offered.
	BMessenger window(fWindow);
	platform::DeliverInput(window, platform::MakeKeyMessage(B_KEY_DOWN, "c"));
	EXPECT_TRUE(WaitUntil([&] { return Text() == "abc"; })) << Text();

	// Once the listener has gone, nothing more is offered.
	ASSERT_TRUE(SetListener(false));
	Type("d", 'd', 40, "d");
	EXPECT_TRUE(WaitUntil([&] { return Text() == "abcd"; })) << Text();
	EXPECT_EQ(fController->Got().size(), 4u);
}

TEST_F(AtspiKeysTest, AKeyTheListenerTakesIsNotTheWindowsAndOneItNeverAnswersIsPassedOver)
{
	if (!BusReady())
		return;
	OpenField();
	StartLoop();
	ASSERT_TRUE(SetListener(true));

	fController->answer = StandInController::Answer::kTake;
	Type("x", 'x', 53, "x");
	ASSERT_TRUE(WaitUntil([&] { return fController->Got().size() == 2; }));
	ASSERT_TRUE(platform::WaitForIdle());
	EXPECT_EQ(Text(), "") << "a key the listener took reached the field";

	// A listener that never answers holds each key up only for the bound:
	// several keys typed in a row all arrive, in order, long before the
	// calls themselves would time out.
	fController->answer = StandInController::Answer::kNever;
	for (const char* letter : {"1", "2", "3"})
		Type(letter, letter[0], 10, letter);
	EXPECT_TRUE(WaitUntil([&] { return Text() == "123"; }, std::chrono::seconds(5))) << Text();

	// And one that answers again is heard again.
	fController->answer = StandInController::Answer::kLeave;
	Type("4", '4', 13, "4");
	EXPECT_TRUE(WaitUntil([&] { return Text() == "1234"; })) << Text();
}

// An alert's own keys (its shortcuts, Escape) come after the listener: a
// key it takes never answers the question, one it leaves does, once the
// alert's quiet time is over.
TEST_F(AtspiKeysTest, AKeyTheListenerTakesNeverReachesAnAlertsShortcuts)
{
	if (!BusReady())
		return;
	platform::ScopedVirtualClock clock;
	StartLoop();
	ASSERT_TRUE(SetListener(true));
	fController->answer = StandInController::Answer::kTake;
	auto* alert = new BAlert("keys", "Time for a Micro Pause", "Cancel", "Ok");
	alert->SetShortcut(1, 'o');
	std::future<int32> answer = std::async(std::launch::async, [alert] { return alert->Go(); });
	platform::headless::WindowRef window = platform::headless::WaitForWindow("keys");
	ASSERT_TRUE(window.IsOpen());
	ASSERT_TRUE(platform::WaitForIdle());
	platform::VirtualClock::Advance(1000000);

	TypeTo(alert, "o", 'o', 32, "o");
	ASSERT_TRUE(WaitUntil([&] { return fController->Got().size() == 2; }));
	ASSERT_TRUE(platform::WaitForIdle());
	EXPECT_NE(answer.wait_for(std::chrono::seconds(0)), std::future_status::ready)
	    << "a key the listener took answered the alert";

	fController->answer = StandInController::Answer::kLeave;
	TypeTo(alert, "o", 'o', 32, "o");
	ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
	EXPECT_EQ(answer.get(), 1);
}

} // namespace
