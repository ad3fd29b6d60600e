// Basic types of the toolkit: fixed-width integers, status codes and time.
//
// Every call that can fail returns a status_t: B_OK (zero) on success, a
// negative error code otherwise.
#pragma once

#include <cstddef>
#include <cstdint>

#include <Errors.h>

typedef int8_t int8;
typedef uint8_t uint8;
typedef int16_t int16;
typedef uint16_t uint16;
typedef int32_t int32;
typedef uint32_t uint32;
typedef int64_t int64;
typedef uint64_t uint64;

typedef int32 status_t;
typedef int64 bigtime_t;
typedef uint32 type_code;
typedef int32 thread_id;

#ifndef B_PRId32
#define B_PRId32 PRId32
#endif
