// An absolute path in the file system, built from parts.
#pragma once

#include <string>

#include <SupportDefs.h>

struct entry_ref;

class BPath {
public:
	BPath() = default;
	explicit BPath(const char* path, const char* leaf = nullptr, bool normalize = false);
	explicit BPath(const entry_ref* ref);
	BPath(const BPath& other) = default;
	BPath& operator=(const BPath& other) = default;

	status_t InitCheck() const { return fStatus; }
	status_t SetTo(const char* path, const char* leaf = nullptr, bool normalize = false);
	status_t SetTo(const entry_ref* ref);
	void Unset();

	// Appends a relative path; B_BAD_VALUE for an absolute one or on an
	// uninitialised path.
	status_t Append(const char* path, bool normalize = false);
	status_t GetParent(BPath* parent) const;

	// Null when uninitialised.
	const char* Path() const;
	const char* Leaf() const;

	bool operator==(const BPath& other) const
	{
		return fStatus == other.fStatus && fPath == other.fPath;
	}
	bool operator!=(const BPath& other) const { return !(*this == other); }

private:
	std::string fPath;
	status_t fStatus = B_NO_INIT;
};
