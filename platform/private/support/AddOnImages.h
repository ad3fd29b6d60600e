// Add-on images loaded into this process, known by their signature, so that
// an archive's "add_on" field leads to the class code inside the image.
#pragma once

#include <Archivable.h>

namespace platform {

// Records a loaded image (a dlopen handle) under a signature.
void RegisterAddOnImage(const char* signature, void* handle);
void UnregisterAddOnImage(void* handle);

// The static Instantiate(BMessage*) of className inside the image that has
// this signature, or null.
instantiation_func FindInstantiateInAddOn(const char* signature, const char* className);

} // namespace platform
