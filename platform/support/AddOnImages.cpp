#include <support/AddOnImages.h>

#include <dlfcn.h>

#include <map>
#include <mutex>
#include <string>

namespace platform {

namespace {

std::mutex sLock;

std::map<std::string, void*>& Images()
{
	// Built on first use, so a registration made while other static objects are being constructed
	// finds it ready.
	static std::map<std::string, void*> images;
	return images;
}

// The linker name of `static BArchivable* ClassName::Instantiate(BMessage*)`
// for a class at namespace scope.
std::string InstantiateSymbol(const std::string& className)
{
	// "Foo" gives "_ZN3Foo11InstantiateEP8BMessage"; each number is the length of the name after
	// it.
	return "_ZN" + std::to_string(className.size()) + className + "11InstantiateEP8BMessage";
}

// Only plain names can go into the symbol, so "a::b" is refused.
bool IsIdentifier(const std::string& name)
{
	if (name.empty() || name.size() > 255)
		return false;
	for (char c : name) {
		bool ok =
		    (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
		if (!ok)
			return false;
	}
	return !(name[0] >= '0' && name[0] <= '9');
}

} // namespace

void RegisterAddOnImage(const char* signature, void* handle)
{
	if (signature == nullptr || handle == nullptr)
		return;
	std::lock_guard<std::mutex> lock(sLock);
	// A signature registered again gets the new handle.
	Images()[signature] = handle;
}

void UnregisterAddOnImage(void* handle)
{
	std::lock_guard<std::mutex> lock(sLock);
	// One handle may stand under several signatures, so the whole map is searched.
	for (auto it = Images().begin(); it != Images().end();) {
		if (it->second == handle)
			it = Images().erase(it);
		else
			++it;
	}
}

instantiation_func FindInstantiateInAddOn(const char* signature, const char* className)
{
	if (signature == nullptr || className == nullptr || !IsIdentifier(className))
		return nullptr;
	void* handle = nullptr;
	{
		std::lock_guard<std::mutex> lock(sLock);
		auto found = Images().find(signature);
		if (found == Images().end())
			return nullptr;
		handle = found->second;
	}
	void* symbol = dlsym(handle, InstantiateSymbol(className).c_str());
	return reinterpret_cast<instantiation_func>(symbol);
}

} // namespace platform
