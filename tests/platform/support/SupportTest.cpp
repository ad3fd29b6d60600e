#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <Rect.h>
#include <String.h>
#include <SupportDefs.h>
#include <platform/Assert.h>

TEST(Rect, EdgesAreBothIncluded)
{
	BRect rect(20, 10, 200, 100);
	EXPECT_FLOAT_EQ(rect.Width(), 180);
	// Width is the distance 200 - 20 = 180; counting both edge columns gives 181.
	EXPECT_EQ(rect.IntegerWidth() + 1, 181); // pixels covered
	EXPECT_TRUE(rect.Contains(BPoint(200, 100)));
	EXPECT_FALSE(rect.Contains(BPoint(200.5f, 100)));
	EXPECT_FALSE(BRect().IsValid());
	EXPECT_EQ(BRect(0, 0, 10, 10) & BRect(5, 5, 20, 20), BRect(5, 5, 10, 10));
	// The overlap would run from 3 to 1, hence invalid.
	EXPECT_FALSE((BRect(0, 0, 1, 1) & BRect(3, 3, 4, 4)).IsValid());
}

TEST(FourCharacterCodes, PackFirstCharacterHighest)
{
	EXPECT_EQ(static_cast<uint32>('MPkp'), 0x4D506B70u);
	// Three characters leave the top byte zero.
	EXPECT_EQ(static_cast<uint32>('Emp'), 0x00456D70u);
	EXPECT_EQ(static_cast<uint32>('_QRQ'), 0x5F515251u);
}

TEST(String, AppendsTextAndIntegers)
{
	BString label;
	label = "Time Remaining: ";
	label << 0 << 5 << ":" << -12 << static_cast<int32>(100) << static_cast<int64>(1) << 'x';
	EXPECT_STREQ(label.String(), "Time Remaining: 05:-121001x");
	// 16 characters of label plus 11 appended.
	EXPECT_EQ(label.Length(), 27);
	BString copy = label;
	copy.Truncate(4);
	EXPECT_EQ(copy, "Time");
	EXPECT_EQ(label.Length(), 27);
	BString none(nullptr);
	EXPECT_STREQ(none.String(), "");
	EXPECT_EQ(BString("abcdef", 3), "abc");
}

TEST(AssertDeathTest, ABrokenInvariantSaysWhatAndWhereThenAborts)
{
	int remaining = -1;
	EXPECT_DEATH(LW_ASSERT(remaining >= 0, "a countdown below zero"),
	    "SupportTest.cpp:[0-9]+: must never happen: a countdown below zero \\(remaining >= 0\\)");
	// A condition that holds costs nothing and says nothing.
	LW_ASSERT(remaining < 0, "never printed");
}

// Every test runs with a config folder of its own (PrivateConfigHome.cpp):
// there, empty, private, and gone once the test has ended. Run in one
// process (the test program alone), the second case also sees that the
// first one's folder has gone and that its own is another.
class PrivateConfigHome : public testing::TestWithParam<int> {
protected:
	static std::string sPrevious;
};

std::string PrivateConfigHome::sPrevious;

TEST_P(PrivateConfigHome, EachTestHasAFreshFolderThatGoesWhenItEnds)
{
	const char* home = getenv("XDG_CONFIG_HOME");
	ASSERT_NE(home, nullptr);
	ASSERT_EQ(home[0], '/');
	struct stat info;
	ASSERT_EQ(stat(home, &info), 0);
	EXPECT_TRUE(S_ISDIR(info.st_mode));
	EXPECT_EQ(info.st_mode & 0777, 0700u);
	EXPECT_TRUE(std::filesystem::is_empty(home));
	if (!sPrevious.empty()) {
		EXPECT_NE(sPrevious, home);
		EXPECT_FALSE(std::filesystem::exists(sPrevious));
	}
	std::ofstream(std::string(home) + "/Lullaway") << "left behind";
	sPrevious = home;
}

INSTANTIATE_TEST_SUITE_P(TwoTests, PrivateConfigHome, testing::Values(1, 2));
