// The cost of posting and handling one message, and of a virtual-clock tick.
#include <benchmark/benchmark.h>

#include <atomic>

#include <Looper.h>
#include <MessageRunner.h>
#include <Messenger.h>
#include <platform/VirtualClock.h>

namespace {

class CountingLooper : public BLooper {
public:
	std::atomic<int64> handled{0};
	void MessageReceived(BMessage*) override { handled.fetch_add(1, std::memory_order_relaxed); }
};

// One message posted through a messenger and handled on the looper's thread,
// measured over batches so the waiting is shared out.
void BM_PostAndHandle(benchmark::State& state)
{
	auto* looper = new CountingLooper;
	looper->Run();
	BMessenger messenger(nullptr, looper);
	BMessage message('tick');
	const int64 batch = state.range(0);
	for (auto _ : state) {
		for (int64 i = 0; i < batch; i++)
			messenger.SendMessage(&message);
		platform::WaitForIdle();
	}
	state.SetItemsProcessed(state.iterations() * batch);
	looper->Lock();
	looper->Quit();
}
BENCHMARK(BM_PostAndHandle)->Arg(1)->Arg(1000)->UseRealTime();

// One second of virtual time with three one-second runners: the scheduler's
// idle load in its simplest form.
void BM_VirtualSecondThreeRunners(benchmark::State& state)
{
	platform::ScopedVirtualClock clock;
	auto* looper = new CountingLooper;
	looper->Run();
	BMessage tick('tick');
	{
		BMessageRunner a(BMessenger(nullptr, looper), &tick, 1000000);
		BMessageRunner b(BMessenger(nullptr, looper), &tick, 1000000);
		BMessageRunner c(BMessenger(nullptr, looper), &tick, 1000000);
		for (auto _ : state)
			platform::VirtualClock::AdvanceSeconds(1);
	}
	looper->Lock();
	looper->Quit();
}
BENCHMARK(BM_VirtualSecondThreeRunners)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
