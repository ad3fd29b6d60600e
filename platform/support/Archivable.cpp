#include <Archivable.h>

#include <cxxabi.h>

#include <cerrno>
#include <cstdlib>
#include <typeinfo>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include <Message.h>

#include <support/AddOnImages.h>

namespace {

std::mutex sRegistryLock;

std::map<std::string, instantiation_func>& Registry()
{
	static std::map<std::string, instantiation_func> registry;
	return registry;
}

} // namespace

BArchivable::BArchivable(BMessage*) {}

BArchivable::~BArchivable() = default;

// The archive names the object's most derived class, as the compiler knows
// it, so that instantiate_object() can find that class's Instantiate().
status_t BArchivable::Archive(BMessage* archive, bool) const
{
	if (archive == nullptr)
		return B_BAD_VALUE;
	int status = 0;
	// typeid on *this gives the run-time class, so derived classes need not pass their names. The
	// result is allocated with malloc() and must be freed.
	char* name = abi::__cxa_demangle(typeid(*this).name(), nullptr, nullptr, &status);
	if (name == nullptr)
		return B_ERROR;
	status_t result = archive->AddString("class", name);
	free(name);
	return result;
}

// The base class cannot be made from an archive.
BArchivable* BArchivable::Instantiate(BMessage*)
{
	return nullptr;
}

// True if className is among the archive's names, at whatever position. A false result also sets
// errno to B_BAD_VALUE.
bool validate_instantiation(BMessage* archive, const char* className)
{
	if (archive == nullptr || className == nullptr) {
		errno = B_BAD_VALUE;
		return false;
	}
	const char* name = nullptr;
	for (int32 i = 0; archive->FindString("class", i, &name) == B_OK; i++) {
		if (strcmp(name, className) == 0)
			return true;
	}
	errno = B_BAD_VALUE;
	return false;
}

void register_instantiation_func(const char* className, instantiation_func func)
{
	if (className == nullptr)
		return;
	std::lock_guard<std::mutex> lock(sRegistryLock);
	// A null function takes the entry out, so the registry never holds null.
	if (func == nullptr)
		Registry().erase(className);
	else
		Registry()[className] = func;
}

instantiation_func find_instantiation_func(const char* className)
{
	return find_instantiation_func(className, nullptr);
}

instantiation_func find_instantiation_func(const char* className, const char* signature)
{
	if (className == nullptr)
		return nullptr;
	if (signature != nullptr) {
		// The add-on is asked first, so its class wins over a registered one of the same name. Its
		// lock is released again before the registry's is taken.
		if (instantiation_func func = platform::FindInstantiateInAddOn(signature, className))
			return func;
	}
	std::lock_guard<std::mutex> lock(sRegistryLock);
	auto found = Registry().find(className);
	return found != Registry().end() ? found->second : nullptr;
}

BArchivable* instantiate_object(BMessage* archive)
{
	if (archive == nullptr)
		return nullptr;
	const char* signature = nullptr;
	if (archive->FindString("add_on", &signature) != B_OK)
		signature = nullptr;
	// The most derived class is the last one named.
	type_code type;
	int32 count = 0;
	if (archive->GetInfo("class", &type, &count) != B_OK || type != B_STRING_TYPE)
		return nullptr;
	// For the names "Base", "Derived", Derived is tried first and Base only if no function is
	// found for it. Once a function is found, its result is final, even null.
	for (int32 i = count - 1; i >= 0; i--) {
		const char* name = nullptr;
		if (archive->FindString("class", i, &name) != B_OK)
			continue;
		if (instantiation_func func = find_instantiation_func(name, signature))
			return func(archive);
	}
	return nullptr;
}
