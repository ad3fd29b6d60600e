// Stand-ins for tests that need a session bus: a dbus-daemon of the test's
// own, a connection to it that the test serves itself (no thread), and a
// StatusNotifierWatcher as a panel has one.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <systemd/sd-bus.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";

// A dbus-daemon of the test's own, ended with the test.
class PrivateBus {
public:
	~PrivateBus()
	{
		if (fPid > 0) {
			kill(fPid, SIGTERM);
			waitpid(fPid, nullptr, 0);
		}
	}

	static constexpr const char* kDaemon = "/usr/bin/dbus-daemon";

	// The daemon runs as a child that says where it listens, and is told
	// to end when the thread that started it ends, so that not even a test
	// that aborts leaves it behind.
	bool Start()
	{
		int channel[2];
		if (pipe2(channel, O_CLOEXEC) != 0)
			return false;
		pid_t parent = getpid();
		pid_t child = fork();
		if (child < 0) {
			close(channel[0]);
			close(channel[1]);
			return false;
		}
		if (child == 0) {
			prctl(PR_SET_PDEATHSIG, SIGTERM);
			if (getppid() != parent)
				_exit(1);
			dup2(channel[1], 3);
			execl(kDaemon, kDaemon, "--session", "--nofork", "--print-address=3",
			    static_cast<char*>(nullptr));
			_exit(127);
		}
		close(channel[1]);
		fPid = child;
		// One line, the address; nothing (end of file) when it did not start.
		char buffer[1024];
		size_t length = 0;
		for (;;) {
			pollfd ready = {channel[0], POLLIN, 0};
			if (poll(&ready, 1, 10000) <= 0)
				break;
			ssize_t got = read(channel[0], buffer + length, sizeof(buffer) - 1 - length);
			if (got <= 0)
				break;
			length += static_cast<size_t>(got);
			if (memchr(buffer, '\n', length) != nullptr || length == sizeof(buffer) - 1)
				break;
		}
		close(channel[0]);
		fAddress.assign(buffer, length);
		while (!fAddress.empty() && (fAddress.back() == '\n' || fAddress.back() == '\0'))
			fAddress.pop_back();
		return !fAddress.empty();
	}

	const std::string& Address() const { return fAddress; }
	pid_t Pid() const { return fPid; }

private:
	std::string fAddress;
	pid_t fPid = -1;
};

// One connection of the test to the private bus.
class Connection {
public:
	explicit Connection(const std::string& address)
	{
		sd_bus_new(&fBus);
		sd_bus_set_address(fBus, address.c_str());
		sd_bus_set_bus_client(fBus, 1);
		fStarted = sd_bus_start(fBus) >= 0;
	}
	virtual ~Connection() { sd_bus_flush_close_unref(fBus); }
	Connection(const Connection&) = delete;
	Connection& operator=(const Connection&) = delete;

	sd_bus* Get() const { return fBus; }
	bool Started() const { return fStarted; }

private:
	sd_bus* fBus = nullptr;
	bool fStarted = false;
};

// Serves the given connections until the condition holds, within a bound.
inline bool Until(const std::vector<Connection*>& connections,
    const std::function<bool()>& condition,
    std::chrono::milliseconds bound = std::chrono::seconds(10))
{
	auto end = std::chrono::steady_clock::now() + bound;
	for (;;) {
		for (Connection* connection : connections) {
			while (sd_bus_process(connection->Get(), nullptr) > 0) {
			}
		}
		if (condition())
			return true;
		if (std::chrono::steady_clock::now() > end)
			return false;
		std::vector<pollfd> fds;
		for (Connection* connection : connections)
			fds.push_back({sd_bus_get_fd(connection->Get()),
			    static_cast<short>(sd_bus_get_events(connection->Get())), 0});
		poll(fds.data(), fds.size(), 10);
	}
}

// A watcher as a panel has one: it takes registrations, lists the items it
// took and says whether a host (the panel) is there. A silent one answers no
// registration and lists nothing until AnswerLate(); one that does not list
// answers every registration and never lists the item.
class StandInWatcher : public Connection {
public:
	enum class Listing { kTaken, kNever };

	StandInWatcher(const std::string& address, bool hostRegistered, bool silent = false,
	    Listing listing = Listing::kTaken)
	    : Connection(address), fHostRegistered(hostRegistered), fSilent(silent), fListing(listing)
	{
		static const sd_bus_vtable kTable[] = {
		    SD_BUS_VTABLE_START(0),
		    SD_BUS_METHOD("RegisterStatusNotifierItem", "s", "", Register, 0),
		    SD_BUS_PROPERTY("RegisteredStatusNotifierItems", "as", Items, 0, 0),
		    SD_BUS_PROPERTY("IsStatusNotifierHostRegistered", "b", HostRegistered, 0, 0),
		    SD_BUS_PROPERTY("ProtocolVersion", "i", Version, 0, 0),
		    SD_BUS_SIGNAL("StatusNotifierItemRegistered", "s", 0),
		    SD_BUS_SIGNAL("StatusNotifierItemUnregistered", "s", 0),
		    SD_BUS_SIGNAL("StatusNotifierHostRegistered", "", 0),
		    SD_BUS_VTABLE_END,
		};
		fOk = Started() &&
		      sd_bus_add_object_vtable(
		          Get(), nullptr, "/StatusNotifierWatcher", kWatcherName, kTable, this) >= 0 &&
		      sd_bus_request_name(Get(), kWatcherName, 0) >= 0;
	}

	~StandInWatcher() override
	{
		for (sd_bus_message* call : fUnanswered)
			sd_bus_message_unref(call);
	}

	bool Ok() const { return fOk; }
	// Every registration asked for, in order, and what the watcher lists.
	const std::vector<std::string>& Registered() const { return fRegistered; }
	const std::vector<std::string>& Listed() const { return fListed; }
	const std::vector<std::string>& Senders() const { return fSenders; }

	// A silent watcher takes the registrations it held, too late for the
	// calls that asked (their answers come after their time), and says so
	// as a panel's watcher does.
	void AnswerLate()
	{
		for (sd_bus_message* call : fUnanswered) {
			sd_bus_reply_method_return(call, nullptr);
			sd_bus_message_unref(call);
		}
		fUnanswered.clear();
		fSilent = false;
		for (const std::string& item : fRegistered)
			_List(item);
	}

	// The watcher forgets an item, as a panel that dropped it.
	void Drop(const std::string& item)
	{
		auto found = std::find(fListed.begin(), fListed.end(), item);
		if (found == fListed.end())
			return;
		fListed.erase(found);
		sd_bus_emit_signal(Get(), "/StatusNotifierWatcher", kWatcherName,
		    "StatusNotifierItemUnregistered", "s", item.c_str());
	}

	void HostArrives()
	{
		fHostRegistered = true;
		sd_bus_emit_signal(
		    Get(), "/StatusNotifierWatcher", kWatcherName, "StatusNotifierHostRegistered", nullptr);
	}

private:
	static StandInWatcher* Self(void* data) { return static_cast<StandInWatcher*>(data); }

	static int Register(sd_bus_message* call, void* data, sd_bus_error*)
	{
		StandInWatcher* self = Self(data);
		const char* service = nullptr;
		int result = sd_bus_message_read(call, "s", &service);
		if (result < 0)
			return result;
		self->fRegistered.push_back(service);
		self->fSenders.push_back(sd_bus_message_get_sender(call));
		if (self->fSilent) {
			self->fUnanswered.push_back(sd_bus_message_ref(call));
			return 1;
		}
		if (self->fListing == Listing::kTaken)
			self->_List(service);
		return sd_bus_reply_method_return(call, nullptr);
	}

	void _List(const std::string& item)
	{
		if (std::find(fListed.begin(), fListed.end(), item) != fListed.end())
			return;
		fListed.push_back(item);
		sd_bus_emit_signal(Get(), "/StatusNotifierWatcher", kWatcherName,
		    "StatusNotifierItemRegistered", "s", item.c_str());
	}

	static int Items(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
	    void* data, sd_bus_error*)
	{
		int result = sd_bus_message_open_container(reply, 'a', "s");
		for (const std::string& item : Self(data)->fListed) {
			if (result >= 0)
				result = sd_bus_message_append(reply, "s", item.c_str());
		}
		return result < 0 ? result : sd_bus_message_close_container(reply);
	}

	static int HostRegistered(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
	    void* data, sd_bus_error*)
	{
		return sd_bus_message_append(reply, "b", static_cast<int>(Self(data)->fHostRegistered));
	}

	static int Version(
	    sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*)
	{
		return sd_bus_message_append(reply, "i", 0);
	}

	bool fHostRegistered;
	bool fSilent;
	Listing fListing;
	bool fOk = false;
	std::vector<std::string> fRegistered;
	std::vector<std::string> fListed;
	std::vector<std::string> fSenders;
	std::vector<sd_bus_message*> fUnanswered;
};

// One node of a dbusmenu layout as GetLayout gives it: "(ia{sv}av)".
struct MenuNode {
	int32_t id = 0;
	std::string label;
	std::string type;
	bool enabled = true;
	bool hasEnabled = false;
	int32_t toggleState = -1; // -1: no "toggle-state"
	std::vector<MenuNode> children;
};

// Reads a node and its children from a reply, at the node.
inline bool ReadMenuNode(sd_bus_message* reply, MenuNode* node)
{
	if (sd_bus_message_enter_container(reply, 'r', "ia{sv}av") <= 0 ||
	    sd_bus_message_read(reply, "i", &node->id) < 0 ||
	    sd_bus_message_enter_container(reply, 'a', "{sv}") < 0)
		return false;
	while (sd_bus_message_enter_container(reply, 'e', "sv") > 0) {
		const char* name = nullptr;
		sd_bus_message_read(reply, "s", &name);
		std::string key = name;
		const char* contents = nullptr;
		sd_bus_message_peek_type(reply, nullptr, &contents);
		if (contents != nullptr && strcmp(contents, "s") == 0) {
			const char* value = nullptr;
			sd_bus_message_read(reply, "v", "s", &value);
			if (key == "label")
				node->label = value;
			else if (key == "type")
				node->type = value;
		} else if (contents != nullptr && strcmp(contents, "b") == 0) {
			int value = 0;
			sd_bus_message_read(reply, "v", "b", &value);
			if (key == "enabled") {
				node->enabled = value != 0;
				node->hasEnabled = true;
			}
		} else if (contents != nullptr && strcmp(contents, "i") == 0) {
			int32_t value = 0;
			sd_bus_message_read(reply, "v", "i", &value);
			if (key == "toggle-state")
				node->toggleState = value;
		} else {
			sd_bus_message_skip(reply, "v");
		}
		sd_bus_message_exit_container(reply);
	}
	sd_bus_message_exit_container(reply);
	if (sd_bus_message_enter_container(reply, 'a', "v") < 0)
		return false;
	while (sd_bus_message_enter_container(reply, 'v', "(ia{sv}av)") > 0) {
		MenuNode child;
		if (!ReadMenuNode(reply, &child))
			return false;
		node->children.push_back(child);
		sd_bus_message_exit_container(reply);
	}
	sd_bus_message_exit_container(reply);
	sd_bus_message_exit_container(reply);
	return true;
}

// GetLayout(0, -1, []) of an item's menu at `path`: its revision and tree.
inline bool ReadMenuLayout(sd_bus* bus, const std::string& item, const std::string& path,
    uint32_t* revision, MenuNode* root)
{
	sd_bus_message* reply = nullptr;
	if (sd_bus_call_method(bus, item.c_str(), path.c_str(), "com.canonical.dbusmenu", "GetLayout",
	        nullptr, &reply, "iias", 0, -1, 0) < 0)
		return false;
	bool read = sd_bus_message_read(reply, "u", revision) >= 0 && ReadMenuNode(reply, root);
	sd_bus_message_unref(reply);
	return read;
}

// One of an item's images as IconPixmap gives them: A, R, G, B per pixel.
struct IconImage {
	int32_t width = 0;
	int32_t height = 0;
	std::vector<uint8_t> bytes;

	std::vector<uint8_t> At(int32_t x, int32_t y) const
	{
		size_t at = (static_cast<size_t>(y) * width + x) * 4;
		return {bytes[at], bytes[at + 1], bytes[at + 2], bytes[at + 3]};
	}
};

// An item's IconPixmap, read from the bus; empty when it cannot be read.
inline std::vector<IconImage> ReadIconPixmaps(sd_bus* bus, const std::string& item)
{
	std::vector<IconImage> images;
	sd_bus_message* reply = nullptr;
	if (sd_bus_get_property(bus, item.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem",
	        "IconPixmap", nullptr, &reply, "a(iiay)") < 0)
		return images;
	sd_bus_message_enter_container(reply, 'a', "(iiay)");
	while (sd_bus_message_enter_container(reply, 'r', "iiay") > 0) {
		IconImage image;
		const void* data = nullptr;
		size_t size = 0;
		sd_bus_message_read(reply, "ii", &image.width, &image.height);
		sd_bus_message_read_array(reply, 'y', &data, &size);
		const uint8_t* bytes = static_cast<const uint8_t*>(data);
		image.bytes.assign(bytes, bytes + size);
		images.push_back(image);
		sd_bus_message_exit_container(reply);
	}
	sd_bus_message_unref(reply);
	return images;
}
} // namespace testsupport
