/*
 * Keeps an absolute path as a string beside a status; the string is handed out only while that
 * status is B_OK. Both constructors and the entry_ref overload end in the string form of SetTo(),
 * which drops the old value first and passes a leaf on to Append(). A failing Append() leaves path
 * and status as they were.
 */
#include <Path.h>

#include <vector>

#include <Entry.h>
#include <StorageDefs.h>

namespace {

// Folds "." and "..", doubled and trailing slashes of an absolute path.
std::string Normalized(const std::string& path)
{
	// "/a/./b//../c" yields the parts a, then b, which ".." removes, then c: the result is "/a/c".
	std::vector<std::string> parts;
	size_t start = 0;
	while (start <= path.size()) {
		size_t end = path.find('/', start);
		if (end == std::string::npos)
			end = path.size();
		std::string part = path.substr(start, end - start);
		if (part == "..") {
			// ".." at the root has nothing to remove and is dropped, so "/../a" becomes "/a".
			if (!parts.empty())
				parts.pop_back();
		} else if (!part.empty() && part != ".") {
			parts.push_back(part);
		}
		start = end + 1;
	}
	std::string result;
	for (const std::string& part : parts)
		result += "/" + part;
	return result.empty() ? "/" : result;
}

} // namespace

BPath::BPath(const char* path, const char* leaf, bool normalize)
{
	SetTo(path, leaf, normalize);
}

BPath::BPath(const entry_ref* ref)
{
	SetTo(ref);
}

status_t BPath::SetTo(const char* path, const char* leaf, bool normalize)
{
	Unset();
	if (path == nullptr || path[0] != '/')
		return fStatus = B_BAD_VALUE;
	fPath = path;
	fStatus = B_OK;
	if (normalize)
		fPath = Normalized(fPath);
	else if (fPath.size() > 1 && fPath.back() == '/')
		fPath.pop_back();
	if (leaf != nullptr)
		return Append(leaf, normalize);
	if (fPath.size() >= B_PATH_NAME_LENGTH) {
		Unset();
		return fStatus = B_NAME_TOO_LONG;
	}
	return B_OK;
}

status_t BPath::SetTo(const entry_ref* ref)
{
	if (ref == nullptr || ref->path.empty()) {
		Unset();
		return fStatus = B_BAD_VALUE;
	}
	return SetTo(ref->path.c_str());
}

void BPath::Unset()
{
	fPath.clear();
	fStatus = B_NO_INIT;
}

status_t BPath::Append(const char* path, bool normalize)
{
	if (fStatus != B_OK)
		return B_BAD_VALUE;
	if (path == nullptr || path[0] == '/')
		return B_BAD_VALUE;
	if (path[0] == '\0')
		return B_OK;
	// The root already ends in a slash; adding another would give "//leaf".
	std::string joined = fPath == "/" ? "/" + std::string(path) : fPath + "/" + path;
	if (normalize)
		joined = Normalized(joined);
	if (joined.size() >= B_PATH_NAME_LENGTH)
		return B_NAME_TOO_LONG;
	fPath = joined;
	return B_OK;
}

status_t BPath::GetParent(BPath* parent) const
{
	if (parent == nullptr)
		return B_BAD_VALUE;
	if (fStatus != B_OK || fPath == "/")
		return B_ENTRY_NOT_FOUND;
	size_t slash = fPath.rfind('/');
	// For "/a/b" the last slash is at 2, giving "/a"; for "/a" it is at 0 and the root is named
	// outright. The substring is a copy, so parent may be this same object.
	return parent->SetTo(slash == 0 ? "/" : fPath.substr(0, slash).c_str());
}

const char* BPath::Path() const
{
	return fStatus == B_OK ? fPath.c_str() : nullptr;
}

const char* BPath::Leaf() const
{
	if (fStatus != B_OK)
		return nullptr;
	// For "/" this points at the terminating null, so the leaf is empty, not null.
	size_t slash = fPath.rfind('/');
	return fPath.c_str() + slash + 1;
}
