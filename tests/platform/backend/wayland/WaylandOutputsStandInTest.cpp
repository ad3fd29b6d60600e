// The outputs' edge cases that no compositor here makes on demand, on a
// small compositor of the test's own that offers nothing but outputs: an
// output that goes (sway 1.7 keeps a disabled output's global), an old
// output that never says it is done, an output turned a quarter, and a
// scale past the largest the platform draws at.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <wayland-client.h>
#include <wayland-server.h>

#include <interface/DisplayScale.h>

#include "WaylandOutputs.h"

using platform::wayland::Output;
using platform::wayland::Outputs;

namespace {

// A compositor that offers outputs, served on the test's thread.
class OutputServer {
public:
	struct Head {
		OutputServer* server = nullptr;
		wl_global* global = nullptr;
		std::string name;
		int32_t width = 0;
		int32_t height = 0;
		int32_t scale = 1;
		int32_t transform = WL_OUTPUT_TRANSFORM_NORMAL;
		std::vector<wl_resource*> resources;
	};

	OutputServer() : fDisplay(wl_display_create()) {}
	~OutputServer()
	{
		// The clients go first, with every resource of theirs.
		wl_display_destroy_clients(fDisplay);
		wl_display_destroy(fDisplay);
	}

	// A client's end of a new connection.
	int Connect()
	{
		int ends[2];
		if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
			return -1;
		wl_client_create(fDisplay, ends[0]);
		return ends[1];
	}

	Head* Add(const std::string& name, int32_t width, int32_t height, int32_t scale,
	    uint32_t version = 4, int32_t transform = WL_OUTPUT_TRANSFORM_NORMAL)
	{
		auto head = std::make_unique<Head>();
		head->server = this;
		head->name = name;
		head->width = width;
		head->height = height;
		head->scale = scale;
		head->transform = transform;
		head->global = wl_global_create(fDisplay, &wl_output_interface, static_cast<int>(version),
		    head.get(), &OutputServer::_Bind);
		fHeads.push_back(std::move(head));
		return fHeads.back().get();
	}

	void SetScale(Head* head, int32_t scale)
	{
		head->scale = scale;
		for (wl_resource* resource : head->resources) {
			wl_output_send_scale(resource, scale);
			wl_output_send_done(resource);
		}
	}

	// The output's global is withdrawn; what clients still hold of it stays
	// valid until they let it go.
	void Remove(Head* head) { wl_global_remove(head->global); }

	void Serve()
	{
		wl_event_loop_dispatch(wl_display_get_event_loop(fDisplay), 0);
		wl_display_flush_clients(fDisplay);
	}

private:
	static void _Bind(wl_client* client, void* data, uint32_t version, uint32_t id)
	{
		static const struct wl_output_interface implementation = {
		    [](wl_client*, wl_resource* resource) { wl_resource_destroy(resource); }};
		auto head = static_cast<Head*>(data);
		wl_resource* resource =
		    wl_resource_create(client, &wl_output_interface, static_cast<int>(version), id);
		wl_resource_set_implementation(resource, &implementation, head, [](wl_resource* gone) {
			auto held = static_cast<Head*>(wl_resource_get_user_data(gone));
			held->resources.erase(std::remove(held->resources.begin(), held->resources.end(), gone),
			    held->resources.end());
		});
		head->resources.push_back(resource);
		wl_output_send_geometry(resource, 0, 0, 300, 200, WL_OUTPUT_SUBPIXEL_UNKNOWN, "maker",
		    "model", head->transform);
		wl_output_send_mode(resource, WL_OUTPUT_MODE_CURRENT, head->width, head->height, 60000);
		if (version >= WL_OUTPUT_SCALE_SINCE_VERSION)
			wl_output_send_scale(resource, head->scale);
		if (version >= WL_OUTPUT_NAME_SINCE_VERSION)
			wl_output_send_name(resource, head->name.c_str());
		if (version >= WL_OUTPUT_DONE_SINCE_VERSION)
			wl_output_send_done(resource);
	}

	wl_display* fDisplay;
	std::vector<std::unique_ptr<Head>> fHeads;
};

// A client that holds an Outputs on its registry, as the connection does.
class Client {
public:
	explicit Client(OutputServer& server) : fServer(server)
	{
		fDisplay = wl_display_connect_to_fd(server.Connect());
		static const wl_registry_listener listener = {
		    [](void* data, wl_registry* registry, uint32_t name, const char* interface,
		        uint32_t version) {
			    if (strcmp(interface, wl_output_interface.name) == 0)
				    static_cast<Client*>(data)->fOutputs->Add(registry, name, version);
		    },
		    [](void* data, wl_registry*, uint32_t name) {
			    static_cast<Client*>(data)->fOutputs->Remove(name);
		    }};
		fRegistry = wl_display_get_registry(fDisplay);
		wl_registry_add_listener(fRegistry, &listener, this);
		fOutputs->Watch([this](const Output& output, Outputs::Change change) {
			static const char* const kChanges[] = {"added", "changed", "removed"};
			fHeard.push_back(std::string(kChanges[static_cast<int>(change)]) + " " + output.name +
			                 " scale " + std::to_string(output.scale));
		});
		Pump();
	}

	~Client()
	{
		fOutputs.reset();
		wl_registry_destroy(fRegistry);
		wl_display_disconnect(fDisplay);
	}

	// Requests to the server and its answers, back and forth until both
	// are quiet.
	void Pump()
	{
		for (int round = 0; round < 4; round++) {
			wl_display_flush(fDisplay);
			fServer.Serve();
			while (wl_display_prepare_read(fDisplay) != 0)
				wl_display_dispatch_pending(fDisplay);
			pollfd readable = {wl_display_get_fd(fDisplay), POLLIN, 0};
			if (poll(&readable, 1, 0) > 0)
				wl_display_read_events(fDisplay);
			else
				wl_display_cancel_read(fDisplay);
			wl_display_dispatch_pending(fDisplay);
		}
	}

	Outputs& AllOutputs() { return *fOutputs; }
	std::string Names() const
	{
		std::string names;
		for (const Output& output : fOutputs->List())
			names += (names.empty() ? "" : " ") + output.name;
		return names;
	}
	const std::vector<std::string>& Heard() const { return fHeard; }

private:
	OutputServer& fServer;
	wl_display* fDisplay = nullptr;
	wl_registry* fRegistry = nullptr;
	std::unique_ptr<Outputs> fOutputs = std::make_unique<Outputs>();
	std::vector<std::string> fHeard;
};

TEST(WaylandOutputsStandInTest, AnOutputThatGoesIsLetGoAndTheNextIsTheMainOne)
{
	OutputServer server;
	OutputServer::Head* first = server.Add("ONE", 1600, 1200, 2);
	OutputServer::Head* second = server.Add("TWO", 1024, 768, 1);
	Client client(server);
	ASSERT_EQ(client.Names(), "ONE TWO");
	EXPECT_EQ(client.AllOutputs().MainScale(), 2);
	EXPECT_EQ(client.AllOutputs().MainFrame(), BRect(0, 0, 1599, 1199));
	wl_output* gone = client.AllOutputs().List()[0].output;

	server.Remove(first);
	client.Pump();
	EXPECT_EQ(client.Names(), "TWO");
	EXPECT_EQ(client.AllOutputs().Find(gone), nullptr);
	EXPECT_EQ(client.AllOutputs().MainScale(), 1);
	EXPECT_EQ(client.AllOutputs().MainFrame(), BRect(0, 0, 1023, 767));

	// The one left changes, and one comes.
	server.SetScale(second, 3);
	OutputServer::Head* third = server.Add("THREE", 800, 600, 1);
	client.Pump();
	EXPECT_EQ(client.Names(), "TWO THREE");
	EXPECT_EQ(client.AllOutputs().MainScale(), 3);
	const std::vector<std::string> heard = {"added ONE scale 2", "added TWO scale 1",
	    "removed ONE scale 2", "changed TWO scale 3", "added THREE scale 1"};
	EXPECT_EQ(client.Heard(), heard);

	// With none left the screen is the default one until another comes.
	server.Remove(second);
	server.Remove(third);
	client.Pump();
	EXPECT_EQ(client.Names(), "");
	EXPECT_EQ(client.AllOutputs().MainScale(), 1);
	EXPECT_EQ(client.AllOutputs().MainFrame(), BRect(0, 0, 1023, 767));
}

TEST(WaylandOutputsStandInTest, OutputsOfEveryKindAreDescribedAsTheScreenShowsThem)
{
	struct Case {
		const char* what;
		uint32_t version;
		int32_t scale;
		int32_t transform;
		int32_t width; // as listed
		int32_t height;
		int32_t listedScale;
	};
	const Case cases[] = {
	    {"an output of version 1, which has no done and no scale", 1, 2, WL_OUTPUT_TRANSFORM_NORMAL,
	        640, 480, 1},
	    {"an output turned a quarter", 4, 1, WL_OUTPUT_TRANSFORM_90, 480, 640, 1},
	    {"an output turned three quarters and flipped", 4, 1, WL_OUTPUT_TRANSFORM_FLIPPED_270, 480,
	        640, 1},
	    {"a scale past the largest drawn at", 4, 5, WL_OUTPUT_TRANSFORM_NORMAL, 640, 480,
	        platform::kMaxScale},
	    {"a scale below one", 4, 0, WL_OUTPUT_TRANSFORM_NORMAL, 640, 480, 1},
	};
	for (const Case& test : cases) {
		OutputServer server;
		server.Add("OUT", 640, 480, test.scale, test.version, test.transform);
		Client client(server);
		std::vector<Output> outputs = client.AllOutputs().List();
		ASSERT_EQ(outputs.size(), 1u) << test.what;
		EXPECT_EQ(outputs[0].width, test.width) << test.what;
		EXPECT_EQ(outputs[0].height, test.height) << test.what;
		EXPECT_EQ(outputs[0].scale, test.listedScale) << test.what;
		EXPECT_EQ(client.AllOutputs().MainFrame(), BRect(0, 0, test.width - 1, test.height - 1))
		    << test.what;
	}
}

} // namespace
