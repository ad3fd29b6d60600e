// Costs of the interface kit: a full redraw of a window of controls, one
// click from the test API to the control's message, and importing an icon.
#include <benchmark/benchmark.h>

#include <vector>

#include <Bitmap.h>
#include <Box.h>
#include <CheckBox.h>
#include <StringView.h>
#include <TextControl.h>
#include <View.h>
#include <Window.h>
#include <platform/Headless.h>
#include <platform/VirtualClock.h>

namespace {

// A window laid out like a settings page: boxes with check boxes, text
// fields and summaries, 40 views in all.
BWindow* MakeWindow()
{
	BWindow* window = new BWindow(BRect(50, 50, 450, 350), "Benchmark", B_TITLED_WINDOW, 0);
	BView* parent = new BView(window->Bounds(), "parent", B_FOLLOW_NONE, B_WILL_DRAW);
	parent->SetViewColor(ui_color(B_PANEL_BACKGROUND_COLOR));
	window->AddChild(parent);
	for (int box = 0; box < 3; box++) {
		BBox* group = new BBox(BRect(10, 10 + box * 95, 390, 95 + box * 95), "box");
		group->SetLabel("Time");
		parent->AddChild(group);
		for (int row = 0; row < 2; row++) {
			float top = 20 + row * 30;
			group->AddChild(new BCheckBox(BRect(10, top, 100, top + 20), "c", "Show", nullptr));
			for (int field = 0; field < 3; field++) {
				float left = 110 + field * 45;
				group->AddChild(new BTextControl(
				    BRect(left, top, left + 40, top + 20), nullptr, nullptr, "10", nullptr));
			}
			group->AddChild(new BStringView(BRect(250, top, 370, top + 20), "s", "0h 10m 0s"));
		}
	}
	return window;
}

void BM_FullRedraw(benchmark::State& state)
{
	BWindow* window = MakeWindow();
	window->Lock();
	BView* parent = window->ChildAt(0);
	for (auto _ : state) {
		parent->Invalidate();
		window->UpdateIfNeeded();
	}
	window->Quit();
}
BENCHMARK(BM_FullRedraw)->Unit(benchmark::kMicrosecond);

void BM_ClickToMessage(benchmark::State& state)
{
	BWindow* window = MakeWindow();
	platform::headless::WindowRef ref = platform::headless::FindWindow(window);
	window->Show();
	platform::WaitForIdle();
	// The first check box, in window coordinates.
	BPoint where(10 + 10 + 5, 10 + 20 + 10);
	for (auto _ : state) {
		ref.Click(where);
		platform::WaitForIdle();
	}
	ref.Messenger().SendMessage(B_QUIT_REQUESTED);
	platform::headless::WaitUntilClosed(ref);
	platform::WaitForIdle();
}
BENCHMARK(BM_ClickToMessage)->Unit(benchmark::kMicrosecond);

void BM_SetBitsIcon(benchmark::State& state)
{
	std::vector<uint8> picture(16 * 14 * 3, 200);
	BBitmap bitmap(BRect(0, 0, 15, 13), B_RGB32);
	for (auto _ : state) {
		bitmap.SetBits(picture.data(), static_cast<int32>(picture.size()), 0, B_RGB32);
		benchmark::DoNotOptimize(bitmap.Bits());
	}
}
BENCHMARK(BM_SetBitsIcon);

} // namespace

BENCHMARK_MAIN();
