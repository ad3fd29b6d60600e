#include <interface/ProgramIdentity.h>

#include <dlfcn.h>
#include <execinfo.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>

#include <platform/Palette.h>
#include <platform/Resources.h>

namespace platform {

namespace {

// Deep enough for a window made inside a few layers of platform code.
constexpr int kMaxFrames = 32;
// A bound on the files remembered; a process makes windows for a few.
constexpr size_t kMaxPrograms = 16;
// The largest icon given to a window: its property must fit in one request
// to the X server (256 x 256 pixels would not).
constexpr int32 kMaxWindowIconSide = 128;

std::string SelfExecutable()
{
	char path[PATH_MAX];
	ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
	if (length <= 0)
		return std::string();
	return std::string(path, static_cast<size_t>(length));
}

// The file a loaded object came from, by the name the dynamic loader gives.
// An add-on loaded through a descriptor (the tray host loads them as
// /proc/self/fd/N, the descriptor it checked) goes by the file that
// descriptor is open on, so that a program is known by its own path.
std::string LoadedFile(const char* name)
{
	constexpr const char* kDescriptors = "/proc/self/fd/";
	if (strncmp(name, kDescriptors, strlen(kDescriptors)) != 0)
		return name;
	char path[PATH_MAX];
	ssize_t length = readlink(name, path, sizeof(path) - 1);
	if (length <= 0 || path[0] != '/')
		return name;
	std::string file(path, static_cast<size_t>(length));
	// A file removed since still reads through its descriptor.
	constexpr std::string_view kDeleted = " (deleted)";
	if (file.size() > kDeleted.size() &&
	    file.compare(file.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
		return name;
	return file;
}

// Palette indices of a square icon to pixels, each made `factor` times as
// large by repeating it: whole factors keep the icon's pixels crisp.
void AppendIcon(
    std::vector<uint32>* icons, const std::vector<uint8>& indices, int32 side, int32 factor)
{
	int32 size = side * factor;
	icons->push_back(static_cast<uint32>(size));
	icons->push_back(static_cast<uint32>(size));
	for (int32 y = 0; y < size; y++) {
		for (int32 x = 0; x < size; x++) {
			rgb_color c =
			    PaletteColor(indices[static_cast<size_t>(y / factor) * side + x / factor]);
			icons->push_back(static_cast<uint32>(c.alpha) << 24 | static_cast<uint32>(c.red) << 16 |
			                 static_cast<uint32>(c.green) << 8 | c.blue);
		}
	}
}

void AppendIcon(std::vector<uint32>* icons, const SizedIcon& icon)
{
	icons->push_back(static_cast<uint32>(icon.side));
	icons->push_back(static_cast<uint32>(icon.side));
	icons->insert(icons->end(), icon.pixels.begin(), icon.pixels.end());
}

std::shared_ptr<const ProgramIdentity> MakeIdentity(const std::string& path)
{
	auto identity = std::make_shared<ProgramIdentity>();
	AppResources resources;
	bool read = !path.empty() && ReadResources(path.c_str(), &resources) == B_OK;
	std::string name = ProgramName(read ? resources.signature.String() : "", path);
	if (name.empty())
		name = "bplatform";
	identity->className = name;
	identity->className[0] =
	    static_cast<char>(toupper(static_cast<unsigned char>(identity->className[0])));
	for (char c : name)
		identity->instance.push_back(static_cast<char>(tolower(static_cast<unsigned char>(c))));
	if (!read)
		return identity;
	const std::vector<uint8>& mini = resources.miniIcon;
	if (!resources.icons.empty()) {
		// The 8-bit icon where it was drawn for 16 pixels, and each size the
		// icon was drawn at.
		if (!mini.empty())
			AppendIcon(&identity->icons, mini, 16, 1);
		for (const SizedIcon& icon : resources.icons) {
			if (icon.side <= kMaxWindowIconSide && (icon.side != 16 || mini.empty()))
				AppendIcon(&identity->icons, icon);
		}
		return identity;
	}
	// 16 and 32 as they are; 48, 64 and 128 from them by whole factors, for
	// docks and switchers that show large icons.
	const std::vector<uint8>& large = resources.largeIcon;
	if (!mini.empty())
		AppendIcon(&identity->icons, mini, 16, 1);
	if (!large.empty()) {
		AppendIcon(&identity->icons, large, 32, 1);
		AppendIcon(&identity->icons, large, 32, 2);
		AppendIcon(&identity->icons, large, 32, 4);
	}
	if (!mini.empty())
		AppendIcon(&identity->icons, mini, 16, 3);
	return identity;
}

// Whether a loaded file is a program file (it has resources), read once per
// file.
bool CarriesResources(const std::string& path)
{
	static std::mutex sLock;
	static std::map<std::string, bool> sKnown;
	std::lock_guard<std::mutex> lock(sLock);
	auto found = sKnown.find(path);
	if (found != sKnown.end())
		return found->second;
	AppResources resources;
	bool carries = ReadResources(path.c_str(), &resources) == B_OK;
	if (sKnown.size() < kMaxPrograms)
		sKnown.emplace(path, carries);
	return carries;
}

} // namespace

std::string ProgramName(const std::string& signature, const std::string& path)
{
	std::string name = signature;
	for (char separator : {'/', '.', '-'}) {
		size_t at = name.rfind(separator);
		if (at != std::string::npos)
			name = name.substr(at + 1);
	}
	if (!name.empty())
		return name;
	size_t slash = path.rfind('/');
	return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string CallerProgramFile()
{
	void* frames[kMaxFrames];
	int count = backtrace(frames, kMaxFrames);
	Dl_info own{};
	if (dladdr(reinterpret_cast<void*>(&CallerProgramFile), &own) == 0)
		return SelfExecutable();
	// The stack may start in a library that wraps backtrace() itself (a
	// sanitizer's runtime): the caller is the first frame outside the
	// platform library after the first one inside it.
	bool inside = false;
	for (int i = 0; i < count; i++) {
		Dl_info info{};
		if (dladdr(frames[i], &info) == 0)
			continue;
		if (info.dli_fbase == own.dli_fbase) {
			inside = true;
			continue;
		}
		if (!inside)
			continue;
		// The main program shows without a path of its own.
		if (info.dli_fname == nullptr || strchr(info.dli_fname, '/') == nullptr)
			return SelfExecutable();
		// Runtimes that wrap the program's calls (the C++ library, a
		// sanitizer's interceptors) stand between it and the platform on
		// the stack; only a file with resources of its own is a program.
		std::string file = LoadedFile(info.dli_fname);
		if (CarriesResources(file))
			return file;
	}
	return SelfExecutable();
}

std::string ProgramFileOf(const void* object)
{
	if (object == nullptr)
		return SelfExecutable();
	const void* table = *static_cast<const void* const*>(object);
	Dl_info info{};
	if (dladdr(table, &info) == 0 || info.dli_fname == nullptr ||
	    strchr(info.dli_fname, '/') == nullptr)
		return SelfExecutable();
	return LoadedFile(info.dli_fname);
}

std::shared_ptr<const ProgramIdentity> IdentityOfProgram(const std::string& path)
{
	static std::mutex sLock;
	static std::map<std::string, std::shared_ptr<const ProgramIdentity>> sKnown;
	std::lock_guard<std::mutex> lock(sLock);
	auto found = sKnown.find(path);
	if (found != sKnown.end())
		return found->second;
	std::shared_ptr<const ProgramIdentity> identity = MakeIdentity(path);
	if (sKnown.size() < kMaxPrograms)
		sKnown.emplace(path, identity);
	return identity;
}

} // namespace platform
