// How long a login takes to bring Lullaway's icon back: on a private Xvfb
// with trayer as the tray, the real program is put into the tray once (the
// host remembers it), then, each run, the host is started as the autostart
// entry starts it (bdeskbar-host --login) and timed from its start to the
// restored icon docked in the tray and drawn. Each run ends its host with
// SIGTERM (a logout) before the next. Prints the median and the range.
//   host_restore [runs=20]
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "E2ESupport.h"
#include "XClient.h"

namespace {

using Clock = std::chrono::steady_clock;
const char* const kTrayTitle = "Deskbar tray";

bool Docked(e2e::XClient& x)
{
	std::optional<e2e::WindowInfo> icon = x.FindViewable(kTrayTitle);
	return icon && icon->parent != x.Root() && x.ShowsDrawing(*icon);
}

} // namespace

int main(int argc, char** argv)
{
	int runs = argc > 1 ? atoi(argv[1]) : 20;
	if (runs < 1 || runs > 1000) {
		fprintf(stderr, "usage: host_restore [runs=20]\n");
		return 2;
	}
	if (!e2e::Xvfb::Available() || e2e::FindProgram("trayer").empty()) {
		fprintf(stderr, "host_restore: needs Xvfb and trayer (scripts/install-deps)\n");
		return 1;
	}
	e2e::TempDir work("lw-host-restore");
	std::string runtime = work / "runtime";
	std::string config = work / "config";
	mkdir(runtime.c_str(), 0700);
	mkdir(config.c_str(), 0700);
	e2e::Xvfb xvfb;
	if (!xvfb.Start()) {
		fprintf(stderr, "host_restore: Xvfb did not start\n");
		return 1;
	}
	std::unique_ptr<e2e::XClient> x = e2e::XClient::Connect(xvfb.Display());
	e2e::Process tray;
	tray.Start({"trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height",
	               "24", "--SetDockType", "true"},
	    {{"DISPLAY", xvfb.Display()}});
	if (!x || !e2e::WaitUntil([&] { return x->SelectionOwner("_NET_SYSTEM_TRAY_S0") != 0; })) {
		fprintf(stderr, "host_restore: trayer did not take the tray\n");
		return 1;
	}
	std::map<std::string, std::string> environment = {{"DISPLAY", xvfb.Display()},
	    {"XDG_RUNTIME_DIR", runtime}, {"XDG_CONFIG_HOME", config}, {"BPLATFORM_BACKEND", ""},
	    {"BDESKBAR_HOST", ""}, {"BDESKBAR_HOST_LOG", work / "host.log"}};
	auto hosts = [&] { return e2e::FindProcesses("bdeskbar-host", "XDG_RUNTIME_DIR", runtime); };
	auto logOut = [&] {
		for (pid_t pid : hosts())
			kill(pid, SIGTERM);
		return e2e::WaitUntil([&] { return hosts().empty() && !x->FindViewable(kTrayTitle); });
	};

	// Installed once, as a person starts it; the host remembers it.
	if (e2e::Run({LW_PROGRAM}, environment, work / "lullaway.log") != 0 ||
	    !e2e::WaitUntil([&] { return Docked(*x); }) || !logOut()) {
		fprintf(stderr, "host_restore: Lullaway did not go into the tray\n");
		return 1;
	}

	std::vector<double> times;
	for (int run = 0; run < runs; run++) {
		Clock::time_point start = Clock::now();
		e2e::Process login;
		login.Start({LW_HOST, "--login"}, environment, work / "login.log");
		bool docked = e2e::WaitUntil([&] { return Docked(*x); }, std::chrono::seconds(20));
		Clock::time_point end = Clock::now();
		login.Wait(std::chrono::seconds(10));
		if (!docked || !logOut()) {
			fprintf(stderr, "host_restore: run %d: the icon did not come back\n", run + 1);
			return 1;
		}
		times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
	}
	std::vector<double> sorted = times;
	std::sort(sorted.begin(), sorted.end());
	double median =
	    runs % 2 == 1 ? sorted[runs / 2] : (sorted[runs / 2 - 1] + sorted[runs / 2]) / 2;
	printf("host start (--login) to the restored icon docked and drawn in trayer, %d runs:\n"
	       "  median %.1f ms (%.1f to %.1f ms)\n",
	    runs, median, sorted.front(), sorted.back());
	return 0;
}
