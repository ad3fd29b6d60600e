// What drawing costs: a full redraw of the 400 x 300 settings window (a tab
// view with its boxes, check boxes, text fields and labels), also at display
// scales 1, 2 and 3, the renderer
// alone on thirty labels and fills, text measuring, the tray icon's alpha
// blit, and the memory a window takes.
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <Font.h>
#include <InterfaceDefs.h>
#include <TabView.h>
#include <Window.h>
#include <platform/Headless.h>
#include <platform/VirtualClock.h>

#include <interface/Canvas.h>

#include "AppSettings.h"
#include "LWSettings.h"

namespace {

using platform::headless::WindowRef;

size_t HeapInUse()
{
	struct mallinfo2 info = mallinfo2();
	return info.uordblks + info.hblkhd;
}

// The settings window, shown and settled, with its first tab selected.
struct SettingsWindowFixture {
	SettingsWindowFixture()
	{
		window =
		    new LWSettings(BMessenger(), BRect(50, 50, 450, 350), std::make_shared<AppSettings>());
		ref = platform::headless::FindWindow(window);
		window->Show();
		platform::WaitForIdle();
	}
	~SettingsWindowFixture()
	{
		ref.Messenger().SendMessage(B_QUIT_REQUESTED);
		platform::headless::WaitUntilClosed(ref);
		platform::WaitForIdle();
	}

	LWSettings* window;
	WindowRef ref;
};

// Each round invalidates the whole window and waits until it has drawn and
// presented every view again.
void RedrawEachRound(benchmark::State& state, SettingsWindowFixture& fixture)
{
	int32 before = fixture.ref.Presents();
	for (auto _ : state) {
		if (fixture.window->Lock()) {
			fixture.window->ChildAt(0)->Invalidate();
			fixture.window->Unlock();
		}
		platform::WaitForIdle();
	}
	int32 presents = fixture.ref.Presents() - before;
	if (presents < static_cast<int32>(state.iterations()))
		state.SkipWithError("the window did not redraw once per round");
}

void BM_SettingsWindowFullRedraw(benchmark::State& state)
{
	platform::ScopedVirtualClock clock;
	SettingsWindowFixture fixture;
	RedrawEachRound(state, fixture);
}
BENCHMARK(BM_SettingsWindowFullRedraw)->Unit(benchmark::kMicrosecond);

// The same at a display scale (BPLATFORM_SCALE): the window keeps its units
// and draws factor x factor as many pixels, text laid out at the larger size.
void BM_SettingsWindowFullRedrawAtScale(benchmark::State& state)
{
	const std::string factor = std::to_string(state.range(0));
	setenv("BPLATFORM_SCALE", factor.c_str(), 1);
	platform::ScopedVirtualClock clock;
	SettingsWindowFixture fixture;
	unsetenv("BPLATFORM_SCALE");
	if (fixture.ref.Pixels().Width() != 401 * state.range(0))
		state.SkipWithError("the window is not drawn at the scale");
	RedrawEachRound(state, fixture);
}
BENCHMARK(BM_SettingsWindowFullRedrawAtScale)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// The heap a shown settings window adds (its views, canvas and messages),
// as a counter; the canvas alone is 400 x 300 x 4 bytes.
void BM_SettingsWindowMemory(benchmark::State& state)
{
	platform::ScopedVirtualClock clock;
	size_t added = 0;
	for (auto _ : state) {
		size_t before = HeapInUse();
		auto fixture = std::make_unique<SettingsWindowFixture>();
		added = HeapInUse() - before;
		benchmark::DoNotOptimize(fixture.get());
		state.PauseTiming();
		fixture.reset();
		state.ResumeTiming();
	}
	state.counters["heap_bytes"] = static_cast<double>(added);
}
BENCHMARK(BM_SettingsWindowMemory)->Unit(benchmark::kMillisecond)->Iterations(20);

// The renderer alone: a panel background, then thirty labels each on a
// filled field with a bevel, as a busy window would draw them.
void BM_CanvasThirtyLabelsAndFills(benchmark::State& state)
{
	auto canvas = platform::Canvas::Create(400, 300);
	platform::Painter& painter = canvas->GetPainter();
	const rgb_color panel = ui_color(B_PANEL_BACKGROUND_COLOR);
	const rgb_color white = make_color(255, 255, 255);
	const rgb_color dark = make_color(96, 96, 96);
	const rgb_color black = make_color(0, 0, 0);
	char labels[30][32];
	for (int32 i = 0; i < 30; i++)
		snprintf(labels[i], sizeof(labels[i]), "Pause Every %d", static_cast<int>(i));
	for (auto _ : state) {
		painter.SetClip(BRect(0, 0, 399, 299));
		painter.FillRect(BRect(0, 0, 399, 299), panel, B_OP_COPY);
		for (int32 i = 0; i < 30; i++) {
			float x = 10 + (i % 2) * 195;
			float y = 10 + (i / 2) * 19;
			BRect field(x + 90, y, x + 185, y + 16);
			painter.SetClip(BRect(x, y, x + 185, y + 16));
			painter.FillRect(field, white, B_OP_COPY);
			painter.StrokeRect(field, dark, B_OP_COPY);
			painter.DrawString(labels[i], static_cast<int32>(strlen(labels[i])), BPoint(x, y + 12),
			    *be_plain_font, black, B_OP_OVER);
		}
		benchmark::DoNotOptimize(canvas->Pixels());
	}
}
BENCHMARK(BM_CanvasThirtyLabelsAndFills)->Unit(benchmark::kMicrosecond);

void BM_StringWidth(benchmark::State& state)
{
	const char* text = "Time Remaining: 00:01:30";
	for (auto _ : state)
		benchmark::DoNotOptimize(be_plain_font->StringWidth(text));
}
BENCHMARK(BM_StringWidth);

// The 16 x 14 tray icon composited by its alpha onto the tray's colour.
void BM_AlphaIcon(benchmark::State& state)
{
	auto canvas = platform::Canvas::Create(16, 16);
	std::vector<uint32> icon(16 * 14);
	for (size_t i = 0; i < icon.size(); i++)
		icon[i] = (i % 4 == 0 ? 0x00ffffffu : 0xff203040u);
	platform::PixelBuffer pixels{icon.data(), 64, 16, 14, B_RGB32};
	platform::Painter& painter = canvas->GetPainter();
	for (auto _ : state) {
		painter.FillRect(BRect(0, 0, 15, 15), make_color(219, 219, 219), B_OP_COPY);
		painter.DrawPixels(pixels, BRect(0, 0, 15, 13), BRect(0, 0, 15, 13), B_OP_ALPHA);
		benchmark::DoNotOptimize(canvas->Pixels());
	}
}
BENCHMARK(BM_AlphaIcon);

} // namespace

int main(int argc, char** argv)
{
	char pattern[] = "/tmp/render-benchmark-XXXXXX";
	if (mkdtemp(pattern) != nullptr)
		setenv("XDG_CONFIG_HOME", pattern, 1);
	setenv("BPLATFORM_COMMANDS", "refuse", 1);
	benchmark::Initialize(&argc, argv);
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	rmdir(pattern);
	return 0;
}
