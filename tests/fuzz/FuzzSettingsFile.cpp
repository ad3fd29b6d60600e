// Any bytes as the settings file: the record's Unflatten() on them, and
// SettingsFile::Load() on a real file that holds them. Both must agree with
// what the file format says: fewer than 76 bytes give the defaults (Load)
// or leave the record alone (Unflatten); otherwise the first 76 bytes are
// the record, a flag being true when its byte is not zero, padding ignored.
#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <AppSettings.h>
#include <SettingsFile.h>

#include "FuzzCheck.h"

namespace {

std::string sFolder;

// The bytes that a record read from `data` flattens to: flags as 0 or 1,
// padding as 0.
AppSettings::Bytes CleanForm(const uint8_t* data)
{
	static const size_t kFlags[] = {0, 1, 28, 29, 30, 56, 57, 58, 72, 73};
	static const size_t kPadding[] = {2, 3, 31, 59, 74, 75};
	AppSettings::Bytes bytes;
	memcpy(bytes.data(), data, bytes.size());
	for (size_t offset : kFlags)
		bytes[offset] = bytes[offset] != 0 ? 1 : 0;
	for (size_t offset : kPadding)
		bytes[offset] = 0;
	return bytes;
}

// A record unlike the defaults, to see whether Unflatten() touched it.
AppSettings Marked()
{
	AppSettings record;
	record.clickToggle = false;
	record.SetMPInterval({-1, -2, -3});
	record.dlAutoShutdown = true;
	return record;
}

void RemoveFolder()
{
	std::error_code ignored;
	std::filesystem::remove_all(sFolder, ignored);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
	// A file in memory where there is room for one: every input is written
	// to disk and read back, and this is most of the time each one takes.
	std::error_code error;
	std::string base = std::filesystem::is_directory("/dev/shm", error) ? "/dev/shm" : "/tmp";
	std::string pattern = base + "/lw-fuzz-settings-XXXXXX";
	if (mkdtemp(pattern.data()) == nullptr)
		abort();
	sFolder = pattern;
	setenv("XDG_CONFIG_HOME", sFolder.c_str(), 1);
	atexit(RemoveFolder);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	const bool whole = size >= AppSettings::kFlattenedSize;

	// The record from the bytes themselves.
	AppSettings record = Marked();
	status_t status = record.Unflatten(data, size);
	if (whole) {
		FUZZ_CHECK(status == B_OK);
		FUZZ_CHECK(record.Flatten() == CleanForm(data));
		// Its bytes read back to the same record.
		AppSettings again = Marked();
		AppSettings::Bytes flat = record.Flatten();
		FUZZ_CHECK(again.Unflatten(flat.data(), flat.size()) == B_OK && again == record);
	} else {
		FUZZ_CHECK(status == B_BAD_DATA);
		FUZZ_CHECK(record == Marked());
	}

	// The same bytes as the file on disk.
	{
		std::ofstream out(
		    sFolder + "/" + SettingsFile::kFileName, std::ios::binary | std::ios::trunc);
		out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
		FUZZ_CHECK(out.good());
	}
	AppSettings loaded = Marked();
	status = SettingsFile::Load(&loaded);
	if (whole) {
		FUZZ_CHECK(status == B_OK);
		FUZZ_CHECK(loaded.Flatten() == CleanForm(data));
	} else {
		FUZZ_CHECK(status != B_OK);
		FUZZ_CHECK(loaded == AppSettings());
	}
	return 0;
}
