// The tray host's table of items on its own: ids, names, the views waiting
// for the window, and the two threads that use it at once.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include <View.h>

#include "TrayItems.h"

namespace {

// A view that counts its deletions, so that a view deleted twice or never
// shows.
class CountedView : public BView {
public:
	// The counter is borrowed and has to outlive the view. The fixture's own counter does, as the
	// tables and views are locals of the test bodies.
	CountedView(const char* name, std::atomic<int>* deleted)
	    : BView(BRect(0, 0, 15, 15), name, B_FOLLOW_NONE, 0), fDeleted(deleted)
	{
	}
	~CountedView() override { (*fDeleted)++; }

private:
	std::atomic<int>* fDeleted;
};

class TrayItemsTest : public testing::Test {
protected:
	// Adds an item with a fresh view of that name; its id, or -1.
	int32 Add(TrayItems& items, const char* name, void* image = nullptr)
	{
		// Held as a BView pointer because the table's Add takes the owning pointer by reference
		// and empties it only when it accepts the view.
		std::unique_ptr<BView> view = std::make_unique<CountedView>(name, &fDeleted);
		int32 id = -1;
		if (items.Add(view, image, &id) != B_OK) {
			// The local still owns the refused view, so returning deletes it and fDeleted rises by
			// one.
			EXPECT_NE(view, nullptr) << "a refused view is the caller's";
			return -1;
		}
		EXPECT_EQ(view, nullptr) << "an added view is the table's";
		return id;
	}

	std::atomic<int> fDeleted{0};
};

} // namespace

TEST_F(TrayItemsTest, IdsCountUpAndAreNeverGivenTwice)
{
	TrayItems items;
	EXPECT_EQ(Add(items, "One"), 1);
	EXPECT_EQ(Add(items, "Two"), 2);
	EXPECT_TRUE(items.Remove(2).found);
	EXPECT_TRUE(items.Remove(1).nowEmpty);
	// The names come back in the other order, so the ids 3 and 4 follow the order of adding, even
	// after the table was empty.
	EXPECT_EQ(Add(items, "Two"), 3);
	EXPECT_EQ(Add(items, "One"), 4);
	EXPECT_EQ(items.Ids(), (std::vector<int32>{3, 4}));
	EXPECT_EQ(items.Count(), 2u);
	EXPECT_FALSE(items.Has(1));
	EXPECT_TRUE(items.Has(4));
}

TEST_F(TrayItemsTest, NamesAreUniqueAndFound)
{
	TrayItems items;
	int32 one = Add(items, "One");
	EXPECT_EQ(Add(items, "One"), -1);
	EXPECT_EQ(fDeleted, 1) << "the refused view was the caller's to delete";
	EXPECT_EQ(items.Count(), 1u);

	EXPECT_EQ(items.FindByName("One"), one);
	EXPECT_EQ(items.FindByName("one"), -1);
	EXPECT_EQ(items.FindByName(""), -1);
	EXPECT_EQ(items.FindByName(nullptr), -1);
	BString name;
	ASSERT_TRUE(items.NameOf(one, &name));
	EXPECT_STREQ(name.String(), "One");
	EXPECT_FALSE(items.NameOf(one + 1, &name));
}

TEST_F(TrayItemsTest, AWaitingViewIsTakenOnceOrHandedBackOnRemoval)
{
	TrayItems items;
	int32 taken = Add(items, "Taken");
	int32 waiting = Add(items, "Waiting");

	std::unique_ptr<BView> view = items.TakePending(taken);
	ASSERT_NE(view, nullptr);
	EXPECT_STREQ(view->Name(), "Taken");
	EXPECT_EQ(items.TakePending(taken), nullptr);
	// An id the table does not know gives null just like a view already taken, so null alone does
	// not tell the two apart.
	EXPECT_EQ(items.TakePending(waiting + 1), nullptr);

	TrayItems::Removed removed = items.Remove(taken);
	EXPECT_TRUE(removed.found);
	EXPECT_STREQ(removed.name.String(), "Taken");
	EXPECT_EQ(removed.pending, nullptr) << "the window has that view";
	EXPECT_FALSE(removed.nowEmpty);

	// The result replaced here held no view, so the assignment deletes nothing. Both views are
	// still held by locals when fDeleted is read below.
	removed = items.Remove(waiting);
	ASSERT_NE(removed.pending, nullptr);
	EXPECT_STREQ(removed.pending->Name(), "Waiting");
	EXPECT_TRUE(removed.nowEmpty);
	EXPECT_FALSE(items.Remove(waiting).found);
	EXPECT_EQ(fDeleted, 0) << "views handed out are the caller's";
}

TEST_F(TrayItemsTest, ViewsStillWaitingGoWithTheTable)
{
	{
		TrayItems items;
		Add(items, "One");
		Add(items, "Two");
		Add(items, "Three");
		std::unique_ptr<BView> taken = items.TakePending(2);
		// Taking the view of "Two" left its item in the table, so Clear still lists id 2 but
		// deletes only the views of "One" and "Three".
		EXPECT_EQ(items.Clear(), (std::vector<int32>{1, 2, 3}));
		EXPECT_EQ(fDeleted, 2);
		EXPECT_EQ(items.Count(), 0u);
		Add(items, "Four");
	}
	// Two views went with Clear; the taken one and "Four", left to the table's destructor, make
	// four.
	EXPECT_EQ(fDeleted, 4);
}

TEST_F(TrayItemsTest, AnImageIsInUseWhileAnItemOfItIsInTheTable)
{
	TrayItems items;
	// Only the addresses of these two serve, as keys; no image is loaded.
	int image = 0;
	int other = 0;
	int32 first = Add(items, "First", &image);
	int32 second = Add(items, "Second", &image);
	EXPECT_TRUE(items.UsesImage(&image));
	EXPECT_FALSE(items.UsesImage(&other));
	items.Remove(first);
	EXPECT_TRUE(items.UsesImage(&image));
	items.Remove(second);
	EXPECT_FALSE(items.UsesImage(&image));
}

// The server thread adds and removes while the window's thread takes the
// views it is told of: every view ends up deleted exactly once.
TEST_F(TrayItemsTest, TheWindowTakesViewsWhileTheServerAddsAndRemoves)
{
	constexpr int32 kItems = 500;
	std::atomic<int32> added{0};
	{
		TrayItems items;
		std::thread window([&] {
			for (int32 id = 1; id <= kItems; id++) {
				while (added.load() < id)
					std::this_thread::yield();
				// An odd id may already have been removed, and then this is null and the reset
				// does nothing: whichever thread got the view deletes it.
				items.TakePending(id).reset();
			}
		});
		for (int32 i = 1; i <= kItems; i++) {
			std::string name = "Item" + std::to_string(i);
			EXPECT_EQ(Add(items, name.c_str()), i);
			added = i;
			if (i % 2 == 0)
				items.Remove(i - 1).pending.reset();
		}
		// The thread uses the table by reference, so it has to end before the table does.
		window.join();
	}
	EXPECT_EQ(fDeleted, kItems);
}
