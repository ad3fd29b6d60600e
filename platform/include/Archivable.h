// Objects that can be stored in a message and rebuilt from it.
//
// An archive is a BMessage holding the object's state and, in its "class"
// field, the name of the object's class. An
// object is rebuilt by instantiate_object(), which finds the class's static
// Instantiate() by name: in the archive's "add_on" image when that field
// names one that is loaded, else among the classes registered in this
// process.
#pragma once

#include <SupportDefs.h>

class BMessage;
class BArchivable;

typedef BArchivable* (*instantiation_func)(BMessage* archive);

class BArchivable {
public:
	BArchivable() = default;
	explicit BArchivable(BMessage* archive);
	virtual ~BArchivable();

	// Adds the name of the object's most derived class as "class".
	// Subclasses call their base first, then add their own fields.
	virtual status_t Archive(BMessage* archive, bool deep = true) const;
	static BArchivable* Instantiate(BMessage* archive);
};

// True when the archive's classes include className. Sets errno to B_BAD_VALUE
// otherwise, as callers may look.
bool validate_instantiation(BMessage* archive, const char* className);

// Finds the instantiation function of the archive's most derived class that
// is known, and calls it. Null when no class of the archive is known.
BArchivable* instantiate_object(BMessage* archive);

// Finds the instantiation function for a class name, or null.
instantiation_func find_instantiation_func(const char* className);
instantiation_func find_instantiation_func(const char* className, const char* signature);

// Makes a class known to instantiate_object() in this process.
void register_instantiation_func(const char* className, instantiation_func func);
