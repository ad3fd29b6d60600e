// Type codes of message fields, as four-character codes.
#pragma once

#include <SupportDefs.h>

// Gives each field type a distinct integer, written as a multi-character constant whose numeric
// value is up to the compiler.
enum {
	B_ANY_TYPE = 'ANYT',
	B_BOOL_TYPE = 'BOOL',
	B_DOUBLE_TYPE = 'DBLE',
	B_FLOAT_TYPE = 'FLOT',
	B_INT8_TYPE = 'BYTE',
	B_INT16_TYPE = 'SHRT',
	B_INT32_TYPE = 'LONG',
	B_INT64_TYPE = 'LLNG',
	B_MESSAGE_TYPE = 'MSGG',
	B_POINT_TYPE = 'BPNT',
	B_POINTER_TYPE = 'PNTR',
	B_RAW_TYPE = 'RAWT',
	B_RECT_TYPE = 'RECT',
	B_STRING_TYPE = 'CSTR',
	B_REF_TYPE = 'RREF',
};
