// What the platform's own pieces read in a BTextControl that a program may
// not: where the caret is, for the accessible trees (which also need the
// selection, but that is public).
#pragma once

#include <SupportDefs.h>
#include <TextControl.h>

namespace platform {

class TextControlPrivate {
public:
	TextControlPrivate() = delete;

	// The caret's place, a byte offset into Text(): one end of the
	// selection, the end the user moved last.
	static int32 CaretOf(const BTextControl* field) { return field->fCaret; }
};

} // namespace platform
