// A client that floods the tray host's item with calls and never reads a
// reply, beside an honest client that asks the same item for its menu. On a
// private Xvfb and a private session bus, with a stand-in watcher, the real
// program in the real host; it prints
//   - the honest client's GetLayout round trips while the flood is on (from
//     its first call sent until the host caught up with it): median, 90th
//     percentile and most, and how many failed (no answer within 5 s);
//     beside each, a call to the bus daemon itself (GetId), whose own delay
//     under the flood is the floor of the first;
//   - the host's resident memory before the flood, at its peak, once the
//     flood is over (the flooder still connected, idle) and once the flooder
//     has gone;
//   - what the flooder got back once it reads at last: the host's answers,
//     the host's errors and the bus daemon's errors.
// It measures and never fails on a number.
//   bus_flood [calls=300000 [bound=240]]
// `bound` is the most seconds the flood phase may last.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <systemd/sd-bus.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "E2ESupport.h"
#include "StandInWatcher.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr uint64_t kHonestTimeout = 5000000; // microseconds

long ResidentKb(pid_t pid)
{
	std::ifstream status("/proc/" + std::to_string(pid) + "/status");
	std::string line;
	while (std::getline(status, line)) {
		if (line.rfind("VmRSS:", 0) == 0)
			return atol(line.c_str() + 6);
	}
	return -1;
}

// Samples a process's resident memory every 10 ms and keeps the most.
class PeakSampler {
public:
	explicit PeakSampler(pid_t pid) : fPid(pid), fThread([this] { _Run(); }) {}
	~PeakSampler()
	{
		fStop = true;
		fThread.join();
	}
	long Peak() const { return fPeak; }

private:
	void _Run()
	{
		while (!fStop) {
			long now = ResidentKb(fPid);
			if (now > fPeak)
				fPeak = now;
			std::this_thread::sleep_for(10ms);
		}
	}

	pid_t fPid;
	std::atomic<bool> fStop{false};
	std::atomic<long> fPeak{0};
	std::thread fThread;
};

// The flooder: its own connection, sending `calls` GetLayout calls that
// each ask for a reply, and reading nothing until told to.
class Flooder {
public:
	Flooder(const std::string& address, const std::string& item, int calls)
	    : fConnection(address), fItem(item), fCalls(calls)
	{
	}
	~Flooder()
	{
		if (fThread.joinable())
			fThread.join();
	}

	void Start()
	{
		fThread = std::thread([this] { _Send(); });
	}
	bool Done() const { return fDone; }
	void Join()
	{
		if (fThread.joinable())
			fThread.join();
	}

	// Reads what arrived until nothing more comes for a second (or 60 s).
	void ReadAll(int* answers, int* hostErrors, int* daemonErrors)
	{
		*answers = *hostErrors = *daemonErrors = 0;
		sd_bus* bus = fConnection.Get();
		Clock::time_point end = Clock::now() + 60s;
		Clock::time_point quietSince = Clock::now();
		while (Clock::now() < end && Clock::now() - quietSince < 1s) {
			sd_bus_message* message = nullptr;
			int result = sd_bus_process(bus, &message);
			if (result < 0)
				break;
			if (message != nullptr) {
				quietSince = Clock::now();
				if (sd_bus_message_is_method_error(message, nullptr)) {
					const char* sender = sd_bus_message_get_sender(message);
					if (sender != nullptr && strcmp(sender, "org.freedesktop.DBus") == 0)
						(*daemonErrors)++;
					else
						(*hostErrors)++;
				} else if (uint8_t type = 0; sd_bus_message_get_type(message, &type) >= 0 &&
				                             type == SD_BUS_MESSAGE_METHOD_RETURN) {
					(*answers)++;
				}
				sd_bus_message_unref(message);
			}
			if (result == 0)
				sd_bus_wait(bus, 100000);
		}
	}

private:
	void _Send()
	{
		sd_bus* bus = fConnection.Get();
		for (int i = 0; i < fCalls; i++) {
			sd_bus_message* call = nullptr;
			if (sd_bus_message_new_method_call(bus, &call, fItem.c_str(), "/MenuBar",
			        "com.canonical.dbusmenu", "GetLayout") < 0)
				break;
			sd_bus_message_append(call, "iias", 0, -1, 0);
			// With a cookie asked for, the call expects its reply.
			uint64_t cookie = 0;
			int sent = sd_bus_send(bus, call, &cookie);
			sd_bus_message_unref(call);
			if (sent < 0)
				break;
			// Written out now and then, so that the flooder's own queue stays
			// short; flushing writes and never reads.
			if (i % 64 == 63)
				sd_bus_flush(bus);
		}
		sd_bus_flush(bus);
		fDone = true;
	}

	testsupport::Connection fConnection;
	std::string fItem;
	int fCalls;
	std::atomic<bool> fDone{false};
	std::thread fThread;
};

// One round trip of the honest client, in milliseconds; negative when it
// failed: GetLayout of the item's menu, or (`item` empty) GetId of the bus
// daemon itself.
double RoundTrip(sd_bus* bus, const std::string& item)
{
	sd_bus_message* call = nullptr;
	int made = item.empty() ? sd_bus_message_new_method_call(bus, &call, "org.freedesktop.DBus",
	                              "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId")
	                        : sd_bus_message_new_method_call(bus, &call, item.c_str(), "/MenuBar",
	                              "com.canonical.dbusmenu", "GetLayout");
	if (made < 0)
		return -1;
	if (!item.empty())
		sd_bus_message_append(call, "iias", 0, -1, 0);
	sd_bus_message* reply = nullptr;
	sd_bus_error error = SD_BUS_ERROR_NULL;
	Clock::time_point started = Clock::now();
	int result = sd_bus_call(bus, call, kHonestTimeout, &error, &reply);
	double took = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
	sd_bus_message_unref(call);
	sd_bus_message_unref(reply);
	sd_bus_error_free(&error);
	return result < 0 ? -1 : took;
}

// How many messages the bus daemon holds for `name`, not yet written to it.
long QueuedFor(sd_bus* bus, const std::string& name)
{
	sd_bus_message* reply = nullptr;
	if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
	        "org.freedesktop.DBus.Debug.Stats", "GetConnectionStats", nullptr, &reply, "s",
	        name.c_str()) < 0)
		return -1;
	long queued = -1;
	if (sd_bus_message_enter_container(reply, 'a', "{sv}") > 0) {
		while (sd_bus_message_enter_container(reply, 'e', "sv") > 0) {
			const char* key = nullptr;
			sd_bus_message_read(reply, "s", &key);
			uint32_t value = 0;
			if (strcmp(key, "OutgoingMessages") == 0 &&
			    sd_bus_message_read(reply, "v", "u", &value) >= 0)
				queued = value;
			else
				sd_bus_message_skip(reply, "v");
			sd_bus_message_exit_container(reply);
		}
	}
	sd_bus_message_unref(reply);
	return queued;
}

double Percentile(std::vector<double> values, double share)
{
	if (values.empty())
		return 0;
	std::sort(values.begin(), values.end());
	size_t at = std::min(values.size() - 1, static_cast<size_t>(share * values.size()));
	return values[at];
}

// Round trips of one kind: the times of those answered, and how many
// failed.
struct Trips {
	std::vector<double> answered;
	int failed = 0;

	void Add(double took)
	{
		if (took < 0)
			failed++;
		else
			answered.push_back(took);
	}

	void Print(const char* what) const
	{
		printf("  %s: %zu answered, %d failed (5 s); median %.2f ms, 90th percentile %.2f ms, "
		       "most %.2f ms\n",
		    what, answered.size(), failed, Percentile(answered, 0.5), Percentile(answered, 0.9),
		    Percentile(answered, 1.0));
	}
};

struct Results {
	Trips host;
	Trips daemon;
	long mostQueued = 0;
	long before = 0;
	long peak = 0;
	long afterIdle = 0;
	long afterGone = 0;
	double sentSeconds = -1;
	double floodSeconds = 0;
	int answers = 0;
	int hostErrors = 0;
	int daemonErrors = 0;
};

// The flood, with the honest client asking every 20 ms until the host
// answers it again at once after the last call was sent (or `bound`
// seconds); then the host settles with the flooder idle, the flooder reads
// what came, and leaves.
Results Flood(pid_t host, const std::string& address, const std::string& item, int calls, int bound)
{
	Results results;
	testsupport::Connection honest(address);
	// The honest client knows the menu once, and the host settles.
	RoundTrip(honest.Get(), item);
	std::this_thread::sleep_for(3s);
	results.before = ResidentKb(host);

	Clock::time_point start = Clock::now();
	auto flooder = std::make_unique<Flooder>(address, item, calls);
	{
		PeakSampler sampler(host);
		flooder->Start();
		int quickAfterSent = 0;
		while (Clock::now() - start < std::chrono::seconds(bound) && quickAfterSent < 5) {
			double took = RoundTrip(honest.Get(), item);
			results.host.Add(took);
			results.daemon.Add(RoundTrip(honest.Get(), ""));
			results.mostQueued = std::max(results.mostQueued, QueuedFor(honest.Get(), item));
			if (flooder->Done() && results.sentSeconds < 0)
				results.sentSeconds = std::chrono::duration<double>(Clock::now() - start).count();
			// Caught up: five quick answers in a row after the flood was sent.
			quickAfterSent = flooder->Done() && took >= 0 && took < 100 ? quickAfterSent + 1 : 0;
			std::this_thread::sleep_for(20ms);
		}
		results.peak = std::max(sampler.Peak(), ResidentKb(host));
	}
	flooder->Join();
	results.floodSeconds = std::chrono::duration<double>(Clock::now() - start).count();

	std::this_thread::sleep_for(3s);
	results.afterIdle = ResidentKb(host);
	flooder->ReadAll(&results.answers, &results.hostErrors, &results.daemonErrors);
	flooder.reset();
	std::this_thread::sleep_for(3s);
	results.afterGone = ResidentKb(host);
	return results;
}

void Print(const Results& results, int calls, int bound)
{
	printf("flood of %d GetLayout calls from one connection that does not read, beside an honest "
	       "client:\n",
	    calls);
	printf("  flood sent in %.1f s; the host caught up with the honest client after %.1f s%s\n",
	    results.sentSeconds, results.floodSeconds,
	    results.floodSeconds >= bound ? " (the bound: it never caught up)" : "");
	results.host.Print("honest GetLayout round trips during the flood");
	results.daemon.Print("beside them, the honest client's GetId calls to the bus daemon itself");
	printf("  the most calls the bus daemon held for the item's connection, not yet delivered: "
	       "%ld\n",
	    results.mostQueued);
	printf("  host resident memory: before %ld kB, peak %ld kB, after (flooder idle) %ld kB, after "
	       "(flooder gone) %ld kB\n",
	    results.before, results.peak, results.afterIdle, results.afterGone);
	printf("  the flooder got %d answers, %d errors from the host and %d from the bus daemon\n",
	    results.answers, results.hostErrors, results.daemonErrors);
}

} // namespace

int main(int argc, char** argv)
{
	int calls = argc > 1 ? atoi(argv[1]) : 300000;
	int bound = argc > 2 ? atoi(argv[2]) : 240;
	if (calls < 1 || bound < 1) {
		fprintf(stderr, "usage: bus_flood [calls [bound]]\n");
		return 2;
	}
	e2e::Xvfb xvfb;
	testsupport::PrivateBus bus;
	// The bus daemon says so each time the flooder has too many calls out:
	// its standard error goes nowhere.
	int error = dup(STDERR_FILENO);
	int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
	dup2(nowhere, STDERR_FILENO);
	bool busStarted = bus.Start();
	dup2(error, STDERR_FILENO);
	close(error);
	close(nowhere);
	if (!xvfb.Start() || !busStarted) {
		fprintf(stderr, "bus_flood: needs Xvfb and dbus-daemon (scripts/install-deps)\n");
		return 1;
	}
	testsupport::StandInWatcher watcher(bus.Address(), true);
	if (!watcher.Ok()) {
		fprintf(stderr, "bus_flood: cannot own the watcher's name\n");
		return 1;
	}

	// The program's item in a fresh host, registered with the watcher.
	e2e::TempDir temp("lw-bus-flood");
	mkdir((temp / "runtime").c_str(), 0700);
	mkdir((temp / "config").c_str(), 0700);
	e2e::Process program;
	program.Start({LW_PROGRAM},
	    {{"DISPLAY", xvfb.Display()}, {"XDG_RUNTIME_DIR", temp / "runtime"},
	        {"XDG_CONFIG_HOME", temp / "config"}, {"DBUS_SESSION_BUS_ADDRESS", bus.Address()},
	        {"BPLATFORM_BACKEND", ""}, {"BDESKBAR_HOST", ""}});
	if (!testsupport::Until(
	        {&watcher}, [&] { return !watcher.Registered().empty(); }, 30s)) {
		fprintf(stderr, "bus_flood: the icon was never registered\n");
		return 1;
	}
	std::vector<pid_t> hosts =
	    e2e::FindProcesses("bdeskbar-host", "XDG_RUNTIME_DIR", temp / "runtime");
	if (hosts.size() != 1) {
		fprintf(stderr, "bus_flood: no single tray host\n");
		return 1;
	}
	std::string item = watcher.Registered().front();
	Print(Flood(hosts[0], bus.Address(), item, calls, bound), calls, bound);
	return 0;
}
