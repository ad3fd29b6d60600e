// Windows end on their own threads. Before the test program exits (and its
// statics go), every window thread that is still finishing must be done.
#include <gtest/gtest.h>

#include <platform/VirtualClock.h>

namespace {

class Settle : public testing::Environment {
public:
	void TearDown() override { EXPECT_TRUE(platform::WaitForIdle()); }
};

[[maybe_unused]] testing::Environment* const sSettle =
    testing::AddGlobalTestEnvironment(new Settle);

} // namespace
