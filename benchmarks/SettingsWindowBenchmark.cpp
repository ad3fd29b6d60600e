// What the settings window costs a person at the keyboard, on the headless
// backend.
//
// BM_Keystroke: one key into a time field and one Backspace, each posted as
// a display posts it and waited for until every looper is idle: the field's
// edit, the record's write, the summary's refresh and the redraw of what
// changed. BM_OpenAndClose: building the window with its three tabs from
// the record, showing it (its first full draw) and closing it, with its
// report to a stand-in for the tray view. BM_ReadNumber and BM_Strtol read
// a field's text alone, ours against the C library's.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include <AppDefs.h>
#include <Handler.h>
#include <Looper.h>
#include <Messenger.h>
#include <TabView.h>
#include <TextControl.h>
#include <platform/Headless.h>
#include <platform/VirtualClock.h>

#include <AppSettings.h>
#include <LWSettings.h>
#include <SettingsText.h>

namespace {

namespace headless = platform::headless;

const BRect kTrayFrame(50, 50, 450, 350);

class Sink : public BHandler {
public:
	Sink() : BHandler("LWReplicant") {}
	void MessageReceived(BMessage*) override {}
};

// A stand-in for the tray view in a looper of its own.
class Tray {
public:
	Tray()
	{
		fLooper = new BLooper("tray window");
		fLooper->AddHandler(&fSink);
		fLooper->Run();
	}
	~Tray()
	{
		platform::WaitForIdle();
		fLooper->Lock();
		fLooper->RemoveHandler(&fSink);
		fLooper->Quit();
	}
	BMessenger Messenger() const { return BMessenger(&fSink); }

private:
	Sink fSink;
	BLooper* fLooper;
};

void Close(const headless::WindowRef& ref)
{
	ref.Messenger().SendMessage(B_QUIT_REQUESTED);
	headless::WaitUntilClosed(ref);
	platform::WaitForIdle();
}

void BM_Keystroke(benchmark::State& state)
{
	Tray tray;
	auto settings = std::make_shared<AppSettings>();
	LWSettings* window = new LWSettings(tray.Messenger(), kTrayFrame, settings);
	window->Show();
	platform::WaitForIdle();
	headless::WindowRef ref = headless::FindWindow(window);

	// The Micro Pause interval's minutes field, found in the view tree.
	window->Lock();
	BTabView* tabs = dynamic_cast<BTabView*>(window->FindView("TabView"));
	BView* time = tabs->ViewForTab(0)->ChildAt(0)->ChildAt(1);
	BRect field = time->ChildAt(1)->Bounds();
	field = window->ConvertFromScreen(time->ChildAt(1)->ConvertToScreen(field));
	window->Unlock();
	ref.Click(BPoint((field.left + field.right) / 2, (field.top + field.bottom) / 2));
	ref.Key(B_END);
	platform::WaitForIdle();

	for (auto _ : state) {
		ref.Key('5');
		platform::WaitForIdle();
		ref.Key(B_BACKSPACE);
		platform::WaitForIdle();
	}
	state.SetItemsProcessed(state.iterations() * 2);
	if (AppSettings::Get(settings->mpIntervalM) != 10)
		state.SkipWithError("the field did not come back to 10");
	Close(ref);
}
BENCHMARK(BM_Keystroke)->Unit(benchmark::kMicrosecond);

void BM_OpenAndClose(benchmark::State& state)
{
	Tray tray;
	auto settings = std::make_shared<AppSettings>();
	for (auto _ : state) {
		LWSettings* window = new LWSettings(tray.Messenger(), kTrayFrame, settings);
		window->Show();
		platform::WaitForIdle();
		Close(headless::FindWindow(window));
	}
}
BENCHMARK(BM_OpenAndClose)->Unit(benchmark::kMicrosecond);

const char* const kTexts[] = {"10", " 7", "-3", "12abc", "99999999999", "", "0x1F", "+4"};

void BM_ReadNumber(benchmark::State& state)
{
	for (auto _ : state) {
		for (const char* text : kTexts)
			benchmark::DoNotOptimize(ReadNumber(text));
	}
	state.SetItemsProcessed(state.iterations() * std::size(kTexts));
}
BENCHMARK(BM_ReadNumber);

void BM_Strtol(benchmark::State& state)
{
	for (auto _ : state) {
		for (const char* text : kTexts)
			benchmark::DoNotOptimize(std::strtol(text, nullptr, 10));
	}
	state.SetItemsProcessed(state.iterations() * std::size(kTexts));
}
BENCHMARK(BM_Strtol);

} // namespace

BENCHMARK_MAIN();
