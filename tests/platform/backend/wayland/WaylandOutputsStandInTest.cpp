// The outputs' edge cases that no compositor here makes on demand, on a
// small compositor of the test's own that offers nothing but outputs: an
// output that goes (sway 1.7 keeps a disabled output's global), an old
// output that never says it is done, an output turned a quarter, and a
// scale past the largest the platform draws at.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <interface/DisplayScale.h>

#include "StandInOutputs.h"

using platform::wayland::Output;
using platform::wayland::Outputs;
using standin::Client;
using standin::OutputServer;

namespace {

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
