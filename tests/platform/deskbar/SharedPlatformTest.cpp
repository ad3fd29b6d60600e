// One platform in a process: a program file loaded as an add-on uses the
// loader's platform library, the same registry of targets, timer service,
// roster and be_app, because it carries no copy of its own.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include <Application.h>
#include <Looper.h>
#include <MessageRunner.h>
#include <Messenger.h>
#include <Roster.h>
#include <platform/VirtualClock.h>

namespace {

// The file of the loaded object that holds `address`.
std::string ObjectOf(const void* address)
{
	Dl_info info{};
	if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fname == nullptr)
		return "";
	return info.dli_fname;
}

bool EndsWith(const std::string& text, const std::string& end)
{
	return text.size() >= end.size() &&
	       text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The objects an image needs, by the names its dynamic section gives.
std::vector<std::string> NeededBy(void* image)
{
	link_map* map = nullptr;
	std::vector<std::string> needed;
	if (dlinfo(image, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr)
		return needed;
	const char* strings = nullptr;
	for (const ElfW(Dyn)* entry = map->l_ld; entry->d_tag != DT_NULL; entry++) {
		if (entry->d_tag == DT_STRTAB)
			strings = reinterpret_cast<const char*>(entry->d_un.d_ptr);
	}
	for (const ElfW(Dyn)* entry = map->l_ld; strings != nullptr && entry->d_tag != DT_NULL;
	     entry++) {
		if (entry->d_tag == DT_NEEDED)
			needed.emplace_back(strings + entry->d_un.d_val);
	}
	return needed;
}

class CountingLooper : public BLooper {
public:
	std::atomic<int> count{0};
	void MessageReceived(BMessage* message) override
	{
		if (message->what == 'shrd')
			count++;
		else
			BLooper::MessageReceived(message);
	}
};

class Image {
public:
	explicit Image(const char* path) : fHandle(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {}
	~Image()
	{
		if (fHandle != nullptr)
			dlclose(fHandle);
	}
	void* Handle() const { return fHandle; }
	template <typename Function> Function* Find(const char* name) const
	{
		return reinterpret_cast<Function*>(dlsym(fHandle, name));
	}

private:
	void* fHandle;
};

} // namespace

// The real program file: it needs the platform library, and the platform's
// globals, looked up from the program file, are defined by the library this
// process had loaded already, not by the file itself.
TEST(SharedPlatform, TheProgramFileNeedsTheLibraryAndCarriesNoCopy)
{
	Image program(LW_PROGRAM);
	ASSERT_NE(program.Handle(), nullptr) << dlerror();
	std::vector<std::string> needed = NeededBy(program.Handle());
	EXPECT_NE(std::find(needed.begin(), needed.end(), "libbplatform.so.1"), needed.end());
	void* library = dlopen("libbplatform.so.1", RTLD_NOW | RTLD_NOLOAD);
	ASSERT_NE(library, nullptr) << dlerror();
	for (const char* name : {"be_app", "be_roster", "_ZN8platform15RegisterHandlerEP8BHandler"}) {
		SCOPED_TRACE(name);
		void* fromProgram = dlsym(program.Handle(), name);
		ASSERT_NE(fromProgram, nullptr) << dlerror();
		EXPECT_EQ(fromProgram, dlsym(library, name));
		EXPECT_TRUE(EndsWith(ObjectOf(fromProgram), "/libbplatform.so.1")) << ObjectOf(fromProgram);
	}
	dlclose(library);
	EXPECT_NE(dlsym(program.Handle(), "instantiate_deskbar_item"), nullptr);
}

// The fixture's own code reaches the loader's roster, be_app, registry of
// targets and timer service.
TEST(SharedPlatform, AnAddOnReachesTheLoadersRosterRegistryAndTimerService)
{
	Image fixture(LW_SHARED_FIXTURE);
	ASSERT_NE(fixture.Handle(), nullptr) << dlerror();
	auto roster = fixture.Find<const BRoster*()>("shared_fixture_roster");
	auto app = fixture.Find<BApplication**()>("shared_fixture_app");
	auto send = fixture.Find<status_t(const BMessenger*, uint32)>("shared_fixture_send");
	auto runner = fixture.Find<BMessageRunner*(const BMessenger*, uint32, bigtime_t, int32)>(
	    "shared_fixture_runner");
	ASSERT_TRUE(roster && app && send && runner) << dlerror();

	EXPECT_EQ(roster(), be_roster);
	EXPECT_EQ(app(), &be_app);

	platform::ScopedVirtualClock clock;
	auto* looper = new CountingLooper;
	looper->Run();
	BMessenger target(nullptr, looper);

	// The add-on resolves the loader's looper in the registry it uses.
	EXPECT_EQ(send(&target, 'shrd'), B_OK);
	ASSERT_TRUE(platform::WaitForIdle());
	EXPECT_EQ(looper->count, 1);

	// Its runner ticks on the loader's virtual clock.
	BMessageRunner* ticks = runner(&target, 'shrd', 1000000, 3);
	ASSERT_EQ(ticks->InitCheck(), B_OK);
	platform::VirtualClock::AdvanceSeconds(5);
	EXPECT_EQ(looper->count, 4);
	delete ticks;

	looper->Lock();
	looper->Quit();
}
