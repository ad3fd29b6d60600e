// One program file in two roles: the roles fixture runs as a program and
// loads as an add-on from the same file.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <memory>
#include <string>

#include <Application.h>
#include <Archivable.h>
#include <Message.h>
#include <View.h>
#include <Entry.h>
#include <Roster.h>

#include <support/AddOnImages.h>

#include "DeskbarTestSupport.h"

namespace {

const char* kFixture = LW_ROLES_FIXTURE;

} // namespace

TEST(TwoRoles, RunsAsAProgramWithMainAndStaticInitialisation)
{
	deskbar_test::RunResult run = deskbar_test::RunProgram(kFixture, {});
	ASSERT_FALSE(run.timedOut);
	EXPECT_EQ(run.exitCode, 0) << run.err;
	EXPECT_NE(run.out.find("roles fixture: main ran with 0 argument(s), static init ran\n"),
	    std::string::npos)
	    << run.out;
	// Run as a program, the roster finds the file by the signature in its
	// own resources, and nothing for another signature.
	entry_ref expected;
	ASSERT_EQ(get_ref_for_path(kFixture, &expected), B_OK);
	EXPECT_NE(run.out.find("FindApp: " + expected.path + "\n"), std::string::npos) << run.out;
	EXPECT_NE(run.out.find("FindApp other: not found\n"), std::string::npos) << run.out;

	// Arguments reach main, and its result is the program's exit status.
	run = deskbar_test::RunProgram(kFixture, {"one", "two"});
	EXPECT_EQ(run.exitCode, 7);
	EXPECT_NE(run.out.find("main ran with 2 argument(s)"), std::string::npos) << run.out;
}

TEST(TwoRoles, LoadsAsAnAddOnWithoutRunningMain)
{
	void* image = dlopen(kFixture, RTLD_NOW | RTLD_LOCAL);
	ASSERT_NE(image, nullptr) << dlerror();
	auto state = reinterpret_cast<int (*)()>(dlsym(image, "roles_fixture_state"));
	ASSERT_NE(state, nullptr) << dlerror();
	// Static initialisation ran (bit 0), main did not (bit 1).
	EXPECT_EQ(state(), 1);
	EXPECT_EQ(dlclose(image), 0);
}

TEST(TwoRoles, ThisTestProgramIsNotTheFixture)
{
	// The roster of this process knows neither signature: the fixture's
	// resources belong to the fixture's file, not to whoever loads it.
	void* image = dlopen(kFixture, RTLD_NOW | RTLD_LOCAL);
	ASSERT_NE(image, nullptr) << dlerror();
	entry_ref ref;
	EXPECT_EQ(
	    be_roster->FindApp("application/x-vnd.lw-test-roles", &ref), B_LAUNCH_FAILED_APP_NOT_FOUND);
	dlclose(image);
}

TEST(Roster, FindsTheRunningApplicationBySignature)
{
	entry_ref ref;
	EXPECT_EQ(be_roster->FindApp("application/x-vnd.lw-test-roster", &ref),
	    B_LAUNCH_FAILED_APP_NOT_FOUND);
	EXPECT_FALSE(be_roster->IsRunning("application/x-vnd.lw-test-roster"));
	{
		BApplication app("application/x-vnd.lw-test-roster");
		ASSERT_EQ(be_roster->FindApp("application/x-vnd.LW-Test-Roster", &ref), B_OK);
		char path[4096];
		ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
		ASSERT_GT(length, 0);
		path[length] = '\0';
		EXPECT_EQ(ref.path, path);

		app_info info;
		ASSERT_EQ(be_roster->GetAppInfo("application/x-vnd.lw-test-roster", &info), B_OK);
		EXPECT_EQ(info.team, getpid());
		EXPECT_EQ(info.ref.path, path);
		EXPECT_STREQ(info.signature, "application/x-vnd.lw-test-roster");
		EXPECT_EQ(info.flags, static_cast<uint32>(B_SINGLE_LAUNCH));
		EXPECT_EQ(be_roster->GetRunningAppInfo(getpid(), &info), B_OK);
		EXPECT_EQ(be_roster->GetRunningAppInfo(getpid() + 1, &info), B_BAD_VALUE);
		EXPECT_EQ(be_roster->GetAppInfo("application/x-vnd.lw-test-other", &info), B_ERROR);
		EXPECT_EQ(be_roster->FindApp("application/x-vnd.lw-test-other", &ref),
		    B_LAUNCH_FAILED_APP_NOT_FOUND);
	}
	// Bad arguments.
	EXPECT_EQ(be_roster->FindApp(nullptr, &ref), B_BAD_VALUE);
	EXPECT_EQ(be_roster->FindApp("", &ref), B_BAD_VALUE);
	EXPECT_EQ(be_roster->FindApp(std::string(300, 'a').c_str(), &ref), B_BAD_VALUE);
	EXPECT_EQ(be_roster->FindApp("application/x-vnd.x", nullptr), B_BAD_VALUE);
}

TEST(TwoRoles, TheAddOnGivesAnInertViewWhoseArchiveMakesTheLiveOne)
{
	void* image = dlopen(LW_DESKBAR_FIXTURE, RTLD_NOW | RTLD_LOCAL);
	ASSERT_NE(image, nullptr) << dlerror();
	auto entry = reinterpret_cast<BView* (*)()>(dlsym(image, "instantiate_deskbar_item"));
	ASSERT_NE(entry, nullptr) << dlerror();

	// The entry's view: no name, 16 by 16.
	BView* first = entry();
	ASSERT_NE(first, nullptr);
	EXPECT_STREQ(first->Name(), "");
	EXPECT_EQ(first->Frame(), BRect(0, 0, 15, 15));
	BMessage archive;
	ASSERT_EQ(first->Archive(&archive, true), B_OK);
	delete first;
	const char* last = nullptr;
	type_code type;
	int32 count = 0;
	ASSERT_EQ(archive.GetInfo("class", &type, &count), B_OK);
	ASSERT_EQ(archive.FindString("class", count - 1, &last), B_OK);
	EXPECT_STREQ(last, "FixtureItem");
	EXPECT_STREQ(archive.GetString("add_on", ""), "application/x-vnd.lw-test-fixture");

	// Without the image known by its signature, nothing of the add-on's class
	// can be made; with it, the add-on's own Instantiate makes the live view.
	EXPECT_EQ(platform::FindInstantiateInAddOn("application/x-vnd.lw-test-fixture", "FixtureItem"),
	    nullptr);
	platform::RegisterAddOnImage("application/x-vnd.lw-test-fixture", image);
	std::unique_ptr<BArchivable> object(instantiate_object(&archive));
	BView* live = dynamic_cast<BView*>(object.get());
	ASSERT_NE(live, nullptr);
	EXPECT_STREQ(live->Name(), "FixtureItem");
	EXPECT_EQ(live->Flags(), static_cast<uint32>(B_WILL_DRAW));

	// An archive of another class is refused by the add-on's Instantiate.
	auto instantiate =
	    platform::FindInstantiateInAddOn("application/x-vnd.lw-test-fixture", "FixtureItem");
	ASSERT_NE(instantiate, nullptr);
	BMessage other;
	other.AddString("class", "BView");
	EXPECT_EQ(instantiate(&other), nullptr);
	object.reset();
	platform::UnregisterAddOnImage(image);
}
