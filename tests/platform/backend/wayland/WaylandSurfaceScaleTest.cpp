// Which scale a window's surface asks to be drawn at, and what its buffers
// tell the compositor, on a compositor of the test's own that sends the
// surface onto and off outputs and prefers fractional scales on request:
// what sway and KWin do only now and then, or not at all (a surface that
// leaves the denser of two outputs, an output that goes under it).
#include <gtest/gtest.h>

#include <vector>

#include "StandInOutputs.h"
#include "TestEnvironment.h"
#include "WaylandSurfaceScale.h"

using platform::wayland::SurfaceScale;
using standin::Client;
using standin::OutputServer;

namespace {

class WaylandSurfaceScaleTest : public testing::Test {
protected:
	// Every scale the surface asked to be drawn at, in order.
	std::vector<int32> fAsked;
	std::function<void(int32)> Ask()
	{
		return [this](int32 scale) { fAsked.push_back(scale); };
	}
	testsupport::ScopedEnv fScale{"BPLATFORM_SCALE", std::nullopt};
};

TEST_F(WaylandSurfaceScaleTest, ASurfaceTakesTheLargestScaleOfTheOutputsItIsOn)
{
	OutputServer server;
	OutputServer::Head* plain = server.Add("PLAIN", 800, 600, 1);
	OutputServer::Head* dense = server.Add("DENSE", 1600, 1200, 2);
	server.OfferSurfaces(false);
	Client client(server);
	wl_surface* made = client.MakeSurface();
	client.Pump();
	OutputServer::Surface* surface = server.SurfaceAt(0);
	ASSERT_NE(surface, nullptr);
	{
		SurfaceScale scale(client.AllOutputs(), Ask());
		scale.Attach(made, 1, 1, client.Fractional(), client.Viewporter());
		server.Enter(surface, plain);
		client.Pump();
		EXPECT_TRUE(fAsked.empty());
		// Across both: the denser one's, and its change at once.
		server.Enter(surface, dense);
		client.Pump();
		server.SetScale(dense, 3);
		client.Pump();
		// Off it, back to the plain one's; on it again, and it goes.
		server.Leave(surface, dense);
		client.Pump();
		server.Enter(surface, dense);
		client.Pump();
		server.Remove(dense);
		client.Pump();
		EXPECT_EQ(fAsked, (std::vector<int32>{2, 3, 1, 3, 1}));
		EXPECT_EQ(scale.Asked(), 1);

		// The buffer says how dense it is in the commit that brings it.
		scale.ApplyBuffer(2, 400, 100);
		client.Commit(made);
		EXPECT_EQ(surface->bufferScale, 2);
		EXPECT_EQ(surface->destinationWidth, -1);
		// Off every output it keeps the scale it has.
		server.Leave(surface, plain);
		client.Pump();
		EXPECT_EQ(fAsked.size(), 5u);
	}
}

TEST_F(WaylandSurfaceScaleTest, AFractionalScaleIsDrawnAtTheWholeScaleAboveAndShownThroughAViewport)
{
	OutputServer server;
	OutputServer::Head* output = server.Add("HALF", 1200, 900, 2);
	server.OfferSurfaces(true);
	Client client(server);
	ASSERT_NE(client.Fractional(), nullptr);
	wl_surface* made = client.MakeSurface();
	client.Pump();
	OutputServer::Surface* surface = server.SurfaceAt(0);
	ASSERT_NE(surface, nullptr);
	{
		SurfaceScale scale(client.AllOutputs(), Ask());
		// Made for a screen of scale 1, shown where the display's is 2.
		scale.Attach(made, 1, 2, client.Fractional(), client.Viewporter());
		client.Pump();
		ASSERT_NE(surface->fractional, nullptr);
		// The compositor's preference decides, its output's whole scale not.
		struct Preference {
			uint32_t scale120ths;
			int32 drawnAt;
		};
		const Preference preferences[] = {
		    {180, 2}, {90, 1}, {120, 1}, {121, 2}, {300, 3}, {480, 3}};
		for (const Preference& preference : preferences) {
			ASSERT_TRUE(server.Prefer(surface, preference.scale120ths));
			client.Pump();
			EXPECT_EQ(scale.Asked(), preference.drawnAt) << preference.scale120ths << "/120";
		}
		server.Enter(surface, output);
		client.Pump();
		EXPECT_EQ(fAsked, (std::vector<int32>{2, 1, 2, 3}));

		// A buffer of 600 by 150 pixels at 3 is a surface of 200 by 50.
		scale.ApplyBuffer(3, 600, 150);
		client.Commit(made);
		EXPECT_EQ(surface->bufferScale, 1);
		EXPECT_EQ(surface->destinationWidth, 200);
		EXPECT_EQ(surface->destinationHeight, 50);
	}
	// Detached, the surface's fractional scale object is gone.
	client.Pump();
	EXPECT_EQ(surface->fractional, nullptr);
}

TEST_F(WaylandSurfaceScaleTest, BPlatformScaleWinsOverOutputsAndFractionalScale)
{
	testsupport::ScopedEnv asked("BPLATFORM_SCALE", "3");
	OutputServer server;
	OutputServer::Head* output = server.Add("DENSE", 1600, 1200, 2);
	server.OfferSurfaces(true);
	Client client(server);
	wl_surface* made = client.MakeSurface();
	client.Pump();
	OutputServer::Surface* surface = server.SurfaceAt(0);
	ASSERT_NE(surface, nullptr);
	SurfaceScale scale(client.AllOutputs(), Ask());
	scale.Attach(made, 3, 3, client.Fractional(), client.Viewporter());
	client.Pump();
	EXPECT_EQ(surface->fractional, nullptr);
	server.Enter(surface, output);
	server.SetScale(output, 1);
	client.Pump();
	EXPECT_TRUE(fAsked.empty());
	scale.ApplyBuffer(3, 600, 150);
	client.Commit(made);
	EXPECT_EQ(surface->bufferScale, 3);
	EXPECT_EQ(surface->destinationWidth, -1);
	scale.Detach();
}

} // namespace
