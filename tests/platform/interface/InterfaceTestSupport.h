// Small windows and views for the interface tests: they record what reaches
// them, and on which thread.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <AppDefs.h>
#include <Control.h>
#include <Message.h>
#include <OS.h>
#include <TextControl.h>
#include <View.h>
#include <Window.h>
#include <platform/Headless.h>
#include <platform/VirtualClock.h>

namespace test {

// One message as the window's MessageReceived() saw it.
struct Received {
	uint32 what = 0;
	void* source = nullptr;
	// The sending control's value and text at the moment the window read them.
	int32 value = 0;
	std::string text;
	thread_id thread = -1;
};

// Thread-safe record shared by a window and the test.
class Record {
public:
	void Add(Received entry)
	{
		std::lock_guard<std::mutex> lock(fLock);
		fEntries.push_back(std::move(entry));
		fChanged.notify_all();
	}
	std::vector<Received> Entries() const
	{
		std::lock_guard<std::mutex> lock(fLock);
		return fEntries;
	}
	size_t Count(uint32 what) const
	{
		std::lock_guard<std::mutex> lock(fLock);
		size_t count = 0;
		for (const Received& entry : fEntries)
			count += entry.what == what ? 1 : 0;
		return count;
	}
	void Clear()
	{
		std::lock_guard<std::mutex> lock(fLock);
		fEntries.clear();
	}

private:
	mutable std::mutex fLock;
	std::condition_variable fChanged;
	std::vector<Received> fEntries;
};

// A window that records every message that reaches its MessageReceived(),
// reading the sending control as the settings window does.
class RecordingWindow : public BWindow {
public:
	RecordingWindow(const char* title, Record* record,
	    std::atomic<thread_id>* destroyedOn = nullptr, BRect frame = BRect(100, 100, 399, 299))
	    : BWindow(frame, title, B_TITLED_WINDOW, B_ASYNCHRONOUS_CONTROLS), fRecord(record),
	      fDestroyedOn(destroyedOn)
	{
	}
	~RecordingWindow() override
	{
		if (fDestroyedOn != nullptr)
			fDestroyedOn->store(find_thread(nullptr));
	}
	void MessageReceived(BMessage* message) override
	{
		Received entry;
		entry.what = message->what;
		entry.thread = find_thread(nullptr);
		// Controls name themselves in "source" and add "be:value".
		if (message->FindPointer("source", &entry.source) == B_OK &&
		    message->HasField("be:value")) {
			BControl* control = static_cast<BControl*>(entry.source);
			entry.value = control->Value();
			if (BTextControl* text = dynamic_cast<BTextControl*>(control))
				entry.text = text->Text();
		}
		fRecord->Add(entry);
		BWindow::MessageReceived(message);
	}

private:
	Record* fRecord;
	std::atomic<thread_id>* fDestroyedOn;
};

// Asks a shown window to quit and waits (bounded) until it is gone and its
// thread has finished.
inline bool CloseWindow(const platform::headless::WindowRef& window)
{
	if (window.IsOpen())
		window.Messenger().SendMessage(B_QUIT_REQUESTED);
	return platform::headless::WaitUntilClosed(window) && platform::WaitForIdle();
}

// Shows a window and waits until it has drawn itself once.
inline platform::headless::WindowRef ShowAndSettle(BWindow* window)
{
	platform::headless::WindowRef ref = platform::headless::FindWindow(window);
	window->Show();
	EXPECT_TRUE(platform::WaitForIdle());
	return ref;
}

// The centre of a view in its window's coordinates. Call before the window
// runs, or from the window's thread.
inline BPoint CenterInWindow(const BView* view)
{
	BRect frame = view->ConvertToScreen(view->Bounds());
	BPoint center((frame.left + frame.right) / 2, (frame.top + frame.bottom) / 2);
	return view->Window()->ConvertFromScreen(center);
}

} // namespace test
