// Open modes and limits of the storage kit.
#pragma once

#include <fcntl.h>

#include <SupportDefs.h>

enum {
	B_READ_ONLY = O_RDONLY,
	B_WRITE_ONLY = O_WRONLY,
	B_READ_WRITE = O_RDWR,
	B_FAIL_IF_EXISTS = O_EXCL,
	B_CREATE_FILE = O_CREAT,
	B_ERASE_FILE = O_TRUNC,
	B_OPEN_AT_END = O_APPEND,
};

enum {
	B_FILE_NAME_LENGTH = 256,
	B_PATH_NAME_LENGTH = 4096,
};
