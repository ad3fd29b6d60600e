// An eight-hour day of the break scheduler: the default settings with the
// daily limit on, every alert answered "Ok" at once, and substitute break
// windows that close at the end of their length.
//
// BM_EightHourDay runs it as the program does, on the virtual clock: real
// runners post the ticks to a handler in a looper, and the clock waits for
// the looper after every second. Its CPU time is given on the benchmark's
// thread and over the process. BM_EightHourDayDecisions hands the same
// ticks straight to the scheduler on the benchmark's thread: the cost of the
// scheduler's own decisions, without the cost of passing messages between
// threads.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include <Handler.h>
#include <Looper.h>
#include <Message.h>
#include <MessageRunner.h>
#include <Messenger.h>
#include <platform/VirtualClock.h>

#include <AppSettings.h>
#include <BreakScheduler.h>

namespace {

constexpr int64 kDaySeconds = 8 * 3600;
constexpr uint32 kAttach = 'atch';

class DayHost : public SchedulerHost {
public:
	int64 alerts = 0;
	int64 windows = 0;
	int64 commands = 0;
	BMessenger target;

	int32 ShowAlert(const SchedulerAlert&) override
	{
		alerts++;
		return kAlertOk;
	}
	void OpenBreakWindow(BreakKind kind, BRect, bool, int32 seconds) override
	{
		windows++;
		// Closes itself at the end of its length, as a break window does.
		BMessage closed(
		    kind == BreakKind::kMicroPause ? MSG_MP_WINDOW_CLOSED : MSG_RB_WINDOW_CLOSED);
		BMessageRunner::StartSending(target, &closed, static_cast<bigtime_t>(seconds) * 1000000, 1);
	}
	// Counted, never run.
	void RunCommand(const char*) override { commands++; }
	void SaveSettings() override {}
	BRect MainScreenFrame() override { return BRect(0, 0, 1023, 767); }
};

class DayTray : public BHandler {
public:
	DayTray(std::shared_ptr<AppSettings> settings, SchedulerHost* host)
	    : BHandler("LWReplicant"), fScheduler(this, std::move(settings), host)
	{
	}
	void MessageReceived(BMessage* message) override
	{
		if (message->what == kAttach)
			fScheduler.Attached();
		else
			fScheduler.HandleMessage(message);
	}

private:
	BreakScheduler fScheduler;
};

void RunDay(benchmark::State& state)
{
	int64 alerts = 0;
	int64 windows = 0;
	int64 commands = 0;
	for (auto _ : state) {
		platform::ScopedVirtualClock clock;
		auto settings = std::make_shared<AppSettings>();
		settings->dlEnabled = true;
		DayHost host;
		auto* looper = new BLooper("tray window");
		auto* tray = new DayTray(settings, &host);
		looper->AddHandler(tray);
		host.target = BMessenger(tray);
		looper->Run();
		host.target.SendMessage(kAttach);
		platform::WaitForIdle();
		platform::VirtualClock::AdvanceSeconds(kDaySeconds);
		looper->Lock();
		looper->Quit();
		delete tray;
		alerts = host.alerts;
		windows = host.windows;
		commands = host.commands;
	}
	state.counters["alerts"] = static_cast<double>(alerts);
	state.counters["windows"] = static_cast<double>(windows);
	state.counters["shutdowns"] = static_cast<double>(commands);
	state.SetItemsProcessed(state.iterations() * 3 * kDaySeconds);
}

void BM_EightHourDay(benchmark::State& state)
{
	RunDay(state);
}
BENCHMARK(BM_EightHourDay)->Unit(benchmark::kMillisecond);

void BM_EightHourDayProcessCpu(benchmark::State& state)
{
	RunDay(state);
}
BENCHMARK(BM_EightHourDayProcessCpu)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The substitute for the direct run: a window's closing is handed back by
// the benchmark loop when its length has passed.
class DirectHost : public DayHost {
public:
	int64 now = 0;
	std::vector<std::pair<int64, uint32>> closing;

	void OpenBreakWindow(BreakKind kind, BRect, bool, int32 seconds) override
	{
		windows++;
		closing.emplace_back(now + seconds,
		    kind == BreakKind::kMicroPause ? MSG_MP_WINDOW_CLOSED : MSG_RB_WINDOW_CLOSED);
	}
};

void BM_EightHourDayDecisions(benchmark::State& state)
{
	// Never advanced: the scheduler's runners are made and deleted, and post
	// nothing.
	platform::ScopedVirtualClock clock;
	BMessage mpTick(MSG_MP_TICK);
	BMessage rbTick(MSG_RB_TICK);
	BMessage dlTick(MSG_DL_TICK);
	int64 alerts = 0;
	int64 windows = 0;
	int64 commands = 0;
	for (auto _ : state) {
		auto settings = std::make_shared<AppSettings>();
		settings->dlEnabled = true;
		DirectHost host;
		BHandler tray("LWReplicant");
		BreakScheduler scheduler(&tray, settings, &host);
		scheduler.Attached();
		for (int64 second = 1; second <= kDaySeconds; second++) {
			host.now = second;
			scheduler.HandleMessage(&mpTick);
			scheduler.HandleMessage(&rbTick);
			scheduler.HandleMessage(&dlTick);
			for (size_t i = 0; i < host.closing.size();) {
				if (host.closing[i].first <= second) {
					BMessage closed(host.closing[i].second);
					host.closing.erase(host.closing.begin() + static_cast<long>(i));
					scheduler.HandleMessage(&closed);
				} else {
					i++;
				}
			}
		}
		alerts = host.alerts;
		windows = host.windows;
		commands = host.commands;
	}
	state.counters["alerts"] = static_cast<double>(alerts);
	state.counters["windows"] = static_cast<double>(windows);
	state.counters["shutdowns"] = static_cast<double>(commands);
	state.SetItemsProcessed(state.iterations() * 3 * kDaySeconds);
}
BENCHMARK(BM_EightHourDayDecisions)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
