#include "AddOnLoader.h"

#include <dlfcn.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <Archivable.h>
#include <platform/Resources.h>

#include <support/AddOnImages.h>

namespace {

typedef BView* (*deskbar_entry)();

constexpr const char* kEntryName = "instantiate_deskbar_item";

// The most derived class an archive names.
const char* ArchiveClass(const BMessage& archive)
{
	type_code type;
	int32 count = 0;
	const char* name = nullptr;
	if (archive.GetInfo("class", &type, &count) != B_OK || type != B_STRING_TYPE ||
	    archive.FindString("class", count - 1, &name) != B_OK)
		return nullptr;
	return name;
}

} // namespace

AddOnLoader::Made AddOnLoader::Load(const char* path)
{
	Made made;
	AddOnFile file;
	BString fileSignature;
	made.status = _CheckFile(path, &file, &fileSignature, &made.error);
	if (made.status != B_OK)
		return made;
	Opened addOn = _Open(path, std::move(file), fileSignature);
	if (addOn.status != B_OK) {
		made.status = addOn.status;
		made.error = addOn.error;
		made.image = addOn.image;
		return made;
	}
	made = _Instantiate(addOn);
	made.image = addOn.image;
	return made;
}

void AddOnLoader::UnloadRefused(void* image, bool inUse)
{
	if (image == nullptr)
		return;
	if (!inUse)
		platform::UnregisterAddOnImage(image);
	dlclose(image);
	// The descriptor the image was loaded by goes once the image has gone
	// (some cannot be unloaded at all): until then its number stays taken.
	for (auto loaded = fLoaded.begin(); loaded != fLoaded.end(); ++loaded) {
		if (loaded->second.image != image)
			continue;
		std::string name = loaded->second.file.ProcPath();
		if (void* still = dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD))
			dlclose(still);
		else
			fLoaded.erase(loaded);
		break;
	}
}

// The add-on file must pass the trust rule, and its resources, when it has
// any, be whole; the signature they give is the image's name. All of it is
// read from the descriptor that is then loaded.
status_t AddOnLoader::_CheckFile(
    const char* path, AddOnFile* file, BString* signature, std::string* error)
{
	status_t status = OpenTrustedAddOn(path, file, error);
	if (status != B_OK)
		return status;
	struct stat info;
	if (fstat(file->Fd(), &info) != 0) {
		*error = std::string("cannot look at the add-on: ") + strerror(errno);
		return B_NOT_ALLOWED;
	}
	int fd = file->Fd();
	auto readAt = [fd](off_t offset, void* buffer, size_t size) -> ssize_t {
		ssize_t got;
		do {
			got = pread(fd, buffer, size, offset);
		} while (got < 0 && errno == EINTR);
		return got;
	};
	platform::AppResources resources;
	status_t read = platform::ReadResources(readAt, info.st_size, &resources);
	if (read != B_OK && read != B_NAME_NOT_FOUND) {
		*error = "the add-on's file is damaged or not a program file";
		return B_BAD_VALUE;
	}
	*signature = resources.signature;
	return B_OK;
}

AddOnLoader::Opened AddOnLoader::_Open(
    const char* path, AddOnFile file, const BString& fileSignature)
{
	Opened addOn;
	// Whatever fails from here on is the add-on's fault.
	addOn.status = B_BAD_VALUE;
	struct stat info;
	if (fstat(file.Fd(), &info) != 0) {
		addOn.error = std::string("cannot look at the add-on: ") + strerror(errno);
		return addOn;
	}
	// A file loaded before goes by the name it was loaded by: a second name
	// would stay with the image, and its descriptor with it.
	FileId id(info.st_dev, info.st_ino);
	auto known = fLoaded.find(id);
	std::string name = known != fLoaded.end() ? known->second.file.ProcPath() : file.ProcPath();
	void* image = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
	addOn.image = image;
	if (image == nullptr) {
		// Told of the add-on's path, not of the descriptor's name.
		const char* said = dlerror();
		std::string why = said != nullptr ? said : "";
		if (why.compare(0, name.size(), name) == 0)
			why = path + why.substr(name.size());
		addOn.error = "cannot load the add-on: " + why;
		return addOn;
	}
	if (known == fLoaded.end())
		fLoaded.emplace(id, LoadedFile{std::move(file), image});
	BMessage& archive = addOn.archive;
	if (_Archive(image, &archive, &addOn.error) != B_OK)
		return addOn;

	// The image is known by its file's signature, else by the archive's.
	const char* addOnName = archive.GetString("add_on", nullptr);
	BString& signature = addOn.signature;
	signature = fileSignature;
	if (signature.IsEmpty() && addOnName != nullptr)
		signature = addOnName;
	if (signature.IsEmpty()) {
		addOn.error = "the add-on has no signature";
		return addOn;
	}
	if (addOnName != nullptr && strcasecmp(addOnName, signature.String()) != 0) {
		addOn.error = "the view's archive names another add-on than its file";
		return addOn;
	}
	if (addOnName == nullptr)
		archive.AddString("add_on", signature);
	platform::RegisterAddOnImage(signature.String(), image);
	addOn.status = B_OK;
	return addOn;
}

// The archive of the view the add-on's entry gives (the view itself goes
// at once: the live one is made from its archive).
status_t AddOnLoader::_Archive(void* image, BMessage* archive, std::string* error)
{
	auto entry = reinterpret_cast<deskbar_entry>(dlsym(image, kEntryName));
	if (entry == nullptr) {
		*error = std::string("the add-on has no ") + kEntryName;
		return B_BAD_VALUE;
	}
	try {
		BView* first = entry();
		if (first == nullptr) {
			*error = std::string(kEntryName) + " gave no view";
			return B_BAD_VALUE;
		}
		first->Archive(archive, true);
		delete first;
	} catch (...) {
		*error = std::string(kEntryName) + " failed";
		return B_BAD_VALUE;
	}
	return B_OK;
}

AddOnLoader::Made AddOnLoader::_Instantiate(Opened& addOn)
{
	Made made;
	// Whatever fails here is the add-on's fault.
	made.status = B_BAD_VALUE;
	// Only the add-on's own class makes the live view, never a stand-in.
	const char* className = ArchiveClass(addOn.archive);
	if (className == nullptr ||
	    platform::FindInstantiateInAddOn(addOn.signature.String(), className) == nullptr) {
		made.error = "the add-on cannot instantiate its view's class";
		return made;
	}
	BArchivable* object = nullptr;
	try {
		object = instantiate_object(&addOn.archive);
	} catch (...) {
		object = nullptr;
	}
	made.view.reset(dynamic_cast<BView*>(object));
	if (made.view == nullptr) {
		delete object;
		made.error = "the view could not be made from its archive";
		return made;
	}
	made.status = B_OK;
	return made;
}
