// The shared-memory presenter's decisions without a server: which segment a
// canvas gets, when one is made and let go, the fallback where none can be
// had, and a flush waiting for the put in flight.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ShmPresenter.h"

using platform::x11::ShmPresenter;

namespace {

// Segments in plain memory that note what was asked of them; an attach
// fails while `fail` is set.
class FakeSegments : public ShmPresenter::Segments {
public:
	FakeSegments(std::vector<std::string>* log, const bool* fail) : fLog(log), fFail(fail) {}

	uint32* Attach(size_t bytes, uint32* id) override
	{
		if (*fFail) {
			fLog->push_back("attach " + std::to_string(bytes) + " failed");
			return nullptr;
		}
		*id = ++fLastId;
		fLog->push_back("attach " + std::to_string(bytes) + " as " + std::to_string(*id));
		fMemory.push_back(std::make_unique<uint32[]>(bytes / 4));
		return fMemory.back().get();
	}

	void Detach(uint32 id, uint32*) override { fLog->push_back("detach " + std::to_string(id)); }

private:
	std::vector<std::string>* fLog;
	const bool* fFail;
	uint32 fLastId = 0;
	std::vector<std::unique_ptr<uint32[]>> fMemory;
};

class ShmPresenterTest : public testing::Test {
protected:
	ShmPresenterTest() : fPresenter(std::make_unique<FakeSegments>(&fLog, &fFail)) {}

	// What the segments were asked since the last look.
	std::vector<std::string> Asked()
	{
		std::vector<std::string> asked;
		asked.swap(fLog);
		return asked;
	}

	std::vector<std::string> fLog;
	bool fFail = false;
	ShmPresenter fPresenter;
};

using Log = std::vector<std::string>;

} // namespace

TEST_F(ShmPresenterTest, ASegmentFitsTheCanvasAndIsKeptWhileItsSizeHolds)
{
	bool fresh = false;
	uint32* first = fPresenter.Buffer(10, 5, &fresh);
	ASSERT_NE(first, nullptr);
	EXPECT_TRUE(fresh) << "a new segment holds nothing yet";
	EXPECT_EQ(Asked(), Log{"attach 200 as 1"});
	EXPECT_EQ(fPresenter.Width(), 10);
	EXPECT_EQ(fPresenter.Height(), 5);

	EXPECT_EQ(fPresenter.Buffer(10, 5, &fresh), first);
	EXPECT_FALSE(fresh);
	EXPECT_EQ(Asked(), Log{});

	// Another size of the same area is another segment all the same.
	ASSERT_NE(fPresenter.Buffer(5, 10, &fresh), nullptr);
	EXPECT_TRUE(fresh);
	EXPECT_EQ(Asked(), (Log{"detach 1", "attach 200 as 2"}));
	EXPECT_EQ(fPresenter.Id(), 2u);
}

TEST_F(ShmPresenterTest, WhereNoSegmentCanBeHadTheWindowFallsBackAndLaterTriesAgain)
{
	bool fresh = true;
	fFail = true;
	EXPECT_EQ(fPresenter.Buffer(4, 4, &fresh), nullptr);
	EXPECT_FALSE(fresh);
	EXPECT_EQ(Asked(), Log{"attach 64 failed"});
	EXPECT_EQ(fPresenter.Buffer(0, 4, &fresh), nullptr);
	EXPECT_EQ(Asked(), Log{}) << "an empty canvas needs no segment";

	fFail = false;
	ASSERT_NE(fPresenter.Buffer(4, 4, &fresh), nullptr);
	EXPECT_EQ(Asked(), Log{"attach 64 as 1"});
	// A held segment goes before a new size is tried, whether or not it
	// can be had.
	fFail = true;
	EXPECT_EQ(fPresenter.Buffer(8, 4, &fresh), nullptr);
	EXPECT_EQ(Asked(), (Log{"detach 1", "attach 128 failed"}));
	EXPECT_EQ(fPresenter.Width(), 0);
	fPresenter.Release();
	EXPECT_EQ(Asked(), Log{}) << "nothing left to let go";
}

TEST_F(ShmPresenterTest, AFlushWaitsForThePutInFlightAndIsMadeOnceItCompletes)
{
	bool fresh = false;
	ASSERT_NE(fPresenter.Buffer(4, 4, &fresh), nullptr);
	EXPECT_FALSE(fPresenter.Defer()) << "nothing in flight";
	EXPECT_FALSE(fPresenter.Completed()) << "no flush waited";

	fPresenter.Sent();
	EXPECT_TRUE(fPresenter.Defer());
	EXPECT_TRUE(fPresenter.Defer()) << "still in flight";
	EXPECT_TRUE(fPresenter.Completed()) << "the flushes that waited are due, once";
	EXPECT_FALSE(fPresenter.Completed());
	EXPECT_FALSE(fPresenter.Defer());

	// Letting go of the segment ends the wait: nothing reads it any more.
	fPresenter.Sent();
	fPresenter.Release();
	EXPECT_EQ(Asked(), (Log{"attach 64 as 1", "detach 1"}));
	EXPECT_FALSE(fPresenter.Defer());
}

TEST(ShmPresenter, ItsSegmentGoesWithIt)
{
	std::vector<std::string> log;
	bool fail = false;
	{
		ShmPresenter presenter(std::make_unique<FakeSegments>(&log, &fail));
		bool fresh = false;
		ASSERT_NE(presenter.Buffer(2, 2, &fresh), nullptr);
	}
	EXPECT_EQ(log, (std::vector<std::string>{"attach 16 as 1", "detach 1"}));
}
