// Loads a tray item's add-on into the host and makes the item's live view.
//
// A load goes in three stages: the file is checked (all that is decided
// about it before any of its code runs: the trust rule of TrustedAddOn.h,
// then its resources), then opened (dlopen, its entry
// instantiate_deskbar_item, the archive of the view that entry gives, and
// the image known by its signature), and the live view is made from that
// archive by the add-on's own class. The file is checked and loaded by one
// descriptor, named /proc/self/fd/N for dlopen; the loader keeps that
// descriptor open as long as the image may be loaded, since the dynamic
// loader knows the image by that name from then on and must never take
// another file that later gets the same number for it. The image of an item that is taken
// stays loaded for the host's life, even after the item is removed (windows
// of it may still run its code); one that is refused goes at once with
// UnloadRefused(), so that refusals cost nothing that stays.
#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <string>
#include <utility>

#include <Message.h>
#include <String.h>
#include <SupportDefs.h>
#include <View.h>

#include "TrustedAddOn.h"

class AddOnLoader {
public:
	// The live view made from an add-on file, or why there is none.
	struct Made {
		std::unique_ptr<BView> view;
		// B_NOT_ALLOWED when the file breaks the trust rule: none of its
		// code ran.
		status_t status = B_OK;
		std::string error;
		void* image = nullptr; // the add-on's image, once it was loaded
	};

	Made Load(const char* path);
	// Lets go of the image a refused load took: unknown by its signature
	// from now on unless an item in the tray still uses it, and one
	// reference fewer (the loader counts them).
	void UnloadRefused(void* image, bool inUse);

private:
	// The add-on loaded and known by its signature, with the archive of the
	// view its entry gave; or why not.
	struct Opened {
		status_t status = B_OK;
		std::string error;
		BString signature;
		BMessage archive;
		void* image = nullptr;
	};

	// A file (device and inode) that was given to dlopen, by the descriptor
	// whose name the dynamic loader knows it by.
	using FileId = std::pair<dev_t, ino_t>;
	struct LoadedFile {
		AddOnFile file;
		void* image = nullptr;
	};

	static status_t _CheckFile(
	    const char* path, AddOnFile* file, BString* signature, std::string* error);
	Opened _Open(const char* path, AddOnFile file, const BString& fileSignature);
	static status_t _Archive(void* image, BMessage* archive, std::string* error);
	static Made _Instantiate(Opened& addOn);

	std::map<FileId, LoadedFile> fLoaded;
};
