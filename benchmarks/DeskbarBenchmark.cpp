// What the tray costs: reading a program file's resources, the host's check
// of one request, a BDeskbar question answered by a running host (one
// connection, one frame each way), and a real install while ten clients
// sit connected to the host and say nothing. After the run it prints the
// host's resident memory with one item in the tray.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <Deskbar.h>
#include <Entry.h>
#include <Message.h>
#include <platform/Resources.h>

#include <deskbar/DeskbarProtocol.h>

namespace {

// A host of its own, in runtime and config folders of its own (the host
// remembers its item there, never in the user's own), with one item.
class Host {
public:
	Host()
	{
		char pattern[] = "/tmp/deskbar-bench-XXXXXX";
		fFolder = mkdtemp(pattern);
		setenv("XDG_RUNTIME_DIR", fFolder.c_str(), 1);
		setenv("XDG_CONFIG_HOME", (fFolder + "/config").c_str(), 1);
		setenv("BPLATFORM_BACKEND", "headless", 1);
		// Nothing of the benchmark shows in the panel of whoever runs it.
		unsetenv("DBUS_SESSION_BUS_ADDRESS");
		setenv("BDESKBAR_HOST", LW_DESKBAR_HOST, 1);
		setenv("LW_FIXTURE_DIR", fFolder.c_str(), 1);
		entry_ref ref(LW_DESKBAR_FIXTURE);
		fStatus = BDeskbar().AddItem(&ref);
		std::string attached = fFolder + "/FixtureItem.attached";
		for (int i = 0; i < 2000 && fPid <= 0; i++) {
			std::ifstream in(attached);
			std::string word;
			in >> word >> fPid;
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		}
	}
	~Host()
	{
		BDeskbar().RemoveItem("FixtureItem");
		for (int i = 0; i < 2000 && fPid > 0 && kill(fPid, 0) == 0; i++)
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		std::error_code ignored;
		std::filesystem::remove_all(fFolder, ignored);
	}
	bool Ok() const { return fStatus == B_OK && fPid > 0; }
	long ResidentKilobytes() const
	{
		std::ifstream status("/proc/" + std::to_string(fPid) + "/status");
		std::string line;
		while (std::getline(status, line)) {
			if (line.rfind("VmRSS:", 0) == 0)
				return atol(line.c_str() + 6);
		}
		return -1;
	}

private:
	std::string fFolder;
	status_t fStatus = B_ERROR;
	pid_t fPid = -1;
};

void BM_ReadResources(benchmark::State& state)
{
	platform::AppResources resources;
	for (auto _ : state) {
		status_t status = platform::ReadResources(LW_DESKBAR_FIXTURE, &resources);
		benchmark::DoNotOptimize(status);
	}
}
BENCHMARK(BM_ReadResources);

void BM_CheckRequest(benchmark::State& state)
{
	BMessage request(platform::deskbar::kAddItem);
	request.AddString("path", "/usr/local/bin/lullaway");
	std::string flat = request.Flatten();
	for (auto _ : state) {
		BMessage received;
		received.Unflatten(flat.data(), static_cast<ssize_t>(flat.size()));
		std::string error;
		benchmark::DoNotOptimize(platform::deskbar::ValidateRequest(received, &error));
	}
}
BENCHMARK(BM_CheckRequest);

void BM_HasItemRoundTrip(benchmark::State& state)
{
	Host host;
	if (!host.Ok()) {
		state.SkipWithError("the host did not start");
		return;
	}
	BDeskbar deskbar;
	for (auto _ : state)
		benchmark::DoNotOptimize(deskbar.HasItem("FixtureItem"));
	state.counters["host_rss_kB"] = static_cast<double>(host.ResidentKilobytes());
}
BENCHMARK(BM_HasItemRoundTrip)->Unit(benchmark::kMicrosecond);

// Connections to the host that send nothing, as a stuck or hostile client.
std::vector<int> SilentClients(int count)
{
	std::string folder;
	platform::deskbar::SocketFolder(&folder);
	sockaddr_un address;
	socklen_t length;
	platform::deskbar::MakeSocketAddress(folder + "/deskbar", &address, &length);
	std::vector<int> clients;
	for (int i = 0; i < count; i++) {
		int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
		connect(fd, reinterpret_cast<sockaddr*>(&address), length);
		clients.push_back(fd);
	}
	return clients;
}

// Adding an item (the whole install: the add-on loaded, its view made and
// attached) while ten silent clients hold connections; each repetition one
// install, and the item removed again outside the timing.
void BM_InstallBesideSilentClients(benchmark::State& state)
{
	Host host;
	if (!host.Ok()) {
		state.SkipWithError("the host did not start");
		return;
	}
	for (auto _ : state) {
		state.PauseTiming();
		std::vector<int> silent = SilentClients(10);
		entry_ref ref(LW_DESKBAR_FIXTURE_OTHER);
		state.ResumeTiming();
		status_t status = BDeskbar().AddItem(&ref);
		state.PauseTiming();
		if (status != B_OK)
			state.SkipWithError("the install failed");
		BDeskbar().RemoveItem("OtherItem");
		for (int fd : silent)
			close(fd);
		state.ResumeTiming();
	}
}
BENCHMARK(BM_InstallBesideSilentClients)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(20)
    ->UseRealTime()
    ->ComputeStatistics(
        "max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });

} // namespace

BENCHMARK_MAIN();
