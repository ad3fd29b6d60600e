// The tray host's add-on loader on its own: what it refuses and why, and the
// live view it makes of an item's add-on.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <interface/ProgramIdentity.h>
#include <support/AddOnImages.h>

#include "AddOnLoader.h"
#include "DeskbarTestSupport.h"

namespace {

constexpr const char* kFixtureSignature = "application/x-vnd.lw-test-fixture";

} // namespace

TEST(AddOnLoaderTest, FilesThatAreNoItemsAreRefusedWithTheirReason)
{
	deskbar_test::TempDir dir;
	std::string text = dir.Path() + "/text";
	std::ofstream(text) << "not a program\n";
	struct Case {
		std::string path;
		status_t status;
		const char* error;
		bool loaded; // whether it got as far as an image
	} cases[] = {
	    {dir.Path() + "/missing", B_ENTRY_NOT_FOUND, "cannot find the add-on", false},
	    {dir.Path(), B_NOT_ALLOWED, "the add-on is not a regular file", false},
	    {text, B_BAD_VALUE, "the add-on's file is damaged or not a program file", false},
	    {LW_NO_ENTRY_FIXTURE, B_BAD_VALUE, "the add-on has no instantiate_deskbar_item", true},
	};
	AddOnLoader loader;
	for (const Case& test : cases) {
		SCOPED_TRACE(test.path);
		AddOnLoader::Made made = loader.Load(test.path.c_str());
		EXPECT_EQ(made.view, nullptr);
		EXPECT_EQ(made.status, test.status);
		EXPECT_NE(made.error.find(test.error), std::string::npos) << made.error;
		EXPECT_EQ(made.image != nullptr, test.loaded);
		loader.UnloadRefused(made.image, false);
	}
}

TEST(AddOnLoaderTest, AnItemsAddOnGivesItsLiveViewAndItsImageIsKnownUntilRefused)
{
	AddOnLoader loader;
	AddOnLoader::Made made = loader.Load(LW_DESKBAR_FIXTURE);
	ASSERT_EQ(made.status, B_OK) << made.error;
	ASSERT_NE(made.view, nullptr);
	EXPECT_STREQ(made.view->Name(), "FixtureItem");
	ASSERT_NE(made.image, nullptr);
	EXPECT_NE(platform::FindInstantiateInAddOn(kFixtureSignature, "FixtureItem"), nullptr);

	// A second load of the same file while the first one's item is in the
	// tray, refused (as when its name is taken): the image stays known.
	AddOnLoader::Made again = loader.Load(LW_DESKBAR_FIXTURE);
	ASSERT_EQ(again.status, B_OK) << again.error;
	EXPECT_EQ(again.image, made.image);
	again.view.reset();
	loader.UnloadRefused(again.image, true);
	EXPECT_NE(platform::FindInstantiateInAddOn(kFixtureSignature, "FixtureItem"), nullptr);

	made.view.reset();
	loader.UnloadRefused(made.image, false);
	EXPECT_EQ(platform::FindInstantiateInAddOn(kFixtureSignature, "FixtureItem"), nullptr);
}

namespace {

int OpenDescriptors()
{
	int count = 0;
	for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
		count++;
	return count;
}

} // namespace

TEST(AddOnLoaderTest, EachFileGivesItsOwnViewKnownByItsOwnPath)
{
	// The loader loads each file through a descriptor of its own; a number
	// that an earlier image went by must never lead to that image again.
	AddOnLoader loader;
	AddOnLoader::Made first = loader.Load(LW_DESKBAR_FIXTURE);
	ASSERT_EQ(first.status, B_OK) << first.error;
	int held = OpenDescriptors();
	AddOnLoader::Made refused = loader.Load(LW_NO_ENTRY_FIXTURE);
	EXPECT_EQ(refused.status, B_BAD_VALUE);
	loader.UnloadRefused(refused.image, false);
	AddOnLoader::Made second = loader.Load(LW_DESKBAR_FIXTURE_OTHER);
	ASSERT_EQ(second.status, B_OK) << second.error;
	EXPECT_NE(second.image, first.image);
	EXPECT_STREQ(first.view->Name(), "FixtureItem");
	EXPECT_STREQ(second.view->Name(), "OtherItem");
	// A window of the item belongs to the program file by its path.
	EXPECT_EQ(platform::ProgramFileOf(first.view.get()),
	    std::filesystem::canonical(LW_DESKBAR_FIXTURE).string());
	EXPECT_EQ(platform::ProgramFileOf(second.view.get()),
	    std::filesystem::canonical(LW_DESKBAR_FIXTURE_OTHER).string());

	// Loads of a file that stays loaded, refused again and again, hold no
	// descriptor more than its first.
	held = OpenDescriptors();
	for (int i = 0; i < 5; i++) {
		AddOnLoader::Made again = loader.Load(LW_DESKBAR_FIXTURE);
		ASSERT_EQ(again.image, first.image);
		again.view.reset();
		loader.UnloadRefused(again.image, true);
	}
	EXPECT_EQ(OpenDescriptors(), held);
	for (AddOnLoader::Made* made : {&first, &second}) {
		made->view.reset();
		loader.UnloadRefused(made->image, false);
	}
}
