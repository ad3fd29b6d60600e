// A real screen reader for a test: Orca, with speech-dispatcher's dummy
// output, on the test's display and buses. What it would say is read from
// its debug file ("SPEECH OUTPUT:" lines), in order.
//
// It needs the accessibility bus running and a window manager; Start()
// marks the session's accessibility as enabled for a screen reader, as the
// desktop does when the user turns one on.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <systemd/sd-bus.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "E2ESupport.h"
#include "Processes.h"

namespace e2e {

class ScreenReader {
public:
	static constexpr const char* kOrca = "/usr/bin/orca";

	static bool Available() { return access(kOrca, X_OK) == 0; }

	~ScreenReader() { Stop(); }

	// `environment` holds the test's XDG_CONFIG_HOME, HOME, XDG_RUNTIME_DIR,
	// DISPLAY and DBUS_SESSION_BUS_ADDRESS; `bus` is a connection to that
	// session bus; `folder` takes the debug file and the log.
	bool Start(sd_bus* bus, const std::map<std::string, std::string>& environment,
	    const std::string& folder)
	{
		fEnvironment = environment;
		std::string config = environment.at("XDG_CONFIG_HOME") + "/speech-dispatcher";
		std::error_code error;
		std::filesystem::create_directories(config, error);
		if (error)
			return false;
		std::string conf = "AddModule \"dummy\" \"sd_dummy\" \"\"\nDefaultModule dummy\n";
		if (!WriteFile(config + "/speechd.conf", std::vector<uint8_t>(conf.begin(), conf.end())))
			return false;
		for (const char* property : {"IsEnabled", "ScreenReaderEnabled"}) {
			if (sd_bus_set_property(bus, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Status",
			        property, nullptr, "b", 1) < 0)
				return false;
		}
		fDebug = folder + "/orca.debug";
		return fOrca.Start(
		           {"/usr/bin/python3", LW_E2E_ORCA_LINE_BUFFERED, "--debug-file=" + fDebug},
		           environment, folder + "/orca.log") &&
		       WaitToSay("Screen reader on.");
	}

	// Orca and the speech server it started.
	void Stop()
	{
		fOrca.Stop();
		auto at = fEnvironment.find("XDG_RUNTIME_DIR");
		if (at == fEnvironment.end())
			return;
		for (const char* name : {"speech-dispatcher", "sd_dummy"}) {
			for (pid_t pid : testsupport::FindProcesses(name, "XDG_RUNTIME_DIR", at->second))
				kill(pid, SIGTERM);
		}
	}

	// Everything said so far, one utterance each.
	std::vector<std::string> Said() const
	{
		std::vector<std::string> said;
		std::optional<std::vector<uint8_t>> bytes = ReadFile(fDebug);
		std::istringstream in(bytes ? std::string(bytes->begin(), bytes->end()) : "");
		const std::string mark = "SPEECH OUTPUT: '";
		std::string line;
		while (std::getline(in, line)) {
			size_t at = line.find(mark);
			if (at == std::string::npos)
				continue;
			// 'text' and then, in braces, how it was said.
			std::string text = line.substr(at + mark.size());
			size_t end = text.rfind('{');
			end = text.rfind('\'', end == std::string::npos ? std::string::npos : end);
			said.push_back(end == std::string::npos ? text : text.substr(0, end));
		}
		return said;
	}

	// How many utterances there are so far: a mark to look after.
	size_t Count() const { return Said().size(); }

	// Waits until an utterance after the first `after` holds `text`.
	bool WaitToSay(const std::string& text, size_t after = 0,
	    std::chrono::milliseconds timeout = std::chrono::seconds(20)) const
	{
		return WaitUntil(
		    [&] {
			    std::vector<std::string> said = Said();
			    for (size_t i = after; i < said.size(); i++) {
				    if (said[i].find(text) != std::string::npos)
					    return true;
			    }
			    return false;
		    },
		    timeout);
	}

	// What was said after the first `after`, joined by " | ", for messages.
	std::string SaidAfter(size_t after) const
	{
		std::vector<std::string> said = Said();
		std::string joined;
		for (size_t i = after; i < said.size(); i++)
			joined += (joined.empty() ? "" : " | ") + said[i];
		return joined;
	}

private:
	Process fOrca;
	std::string fDebug;
	std::map<std::string, std::string> fEnvironment;
};

} // namespace e2e
