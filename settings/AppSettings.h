// The settings record: every user setting of the Micro Pause (MP), Rest
// Break (RB) and Daily Limit (DL), and at the same time the exact content of
// the settings file (see SettingsFile.h).
//
// One record is shared, through std::shared_ptr, by the tray view and every
// settings window opened from it. Settings windows write fields on their own
// threads while the tray view reads them on its thread, so every field is an
// atomic: a plain read or assignment (`settings->mpEnabled = true`) is already
// free of data races, and the relaxed Get/Set forms below are what the
// program's own code uses. Each field stands on its own; nothing relies on
// two fields changing together.
//
// In memory the record keeps the file's layout: 76 bytes, each field at its
// offset (checked below). On disk it is written field by field, little-endian
// and with flags as 0 or 1, whatever the host.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <type_traits>

#include <SupportDefs.h>

#include "TimeStruct.h"

class AppSettings {
public:
	static constexpr size_t kFlattenedSize = 76;
	using Bytes = std::array<uint8, kFlattenedSize>;

	// A record holding the defaults.
	AppSettings();
	AppSettings(const AppSettings& other);
	AppSettings& operator=(const AppSettings& other);

	void SetToDefaults();

	// The file's 76 bytes: integers little-endian, flags 0 or 1, padding 0.
	Bytes Flatten() const;
	// Reads the file's bytes: a flag is true when its byte is not zero,
	// padding is ignored. Fewer than 76 bytes is B_BAD_DATA and leaves the
	// record as it was; bytes beyond the 76th are not looked at.
	status_t Unflatten(const void* data, size_t size);

	bool operator==(const AppSettings& other) const { return Flatten() == other.Flatten(); }
	bool operator!=(const AppSettings& other) const { return !(*this == other); }

	// Relaxed access to one field, for code that reads the record often.
	template <typename T> static T Get(const std::atomic<T>& field)
	{
		return field.load(std::memory_order_relaxed);
	}
	template <typename T, typename U> static void Set(std::atomic<T>& field, U value)
	{
		field.store(static_cast<T>(value), std::memory_order_relaxed);
	}

	// The five triples, read or written part by part.
	TimeStruct MPInterval() const;
	TimeStruct MPDuration() const;
	TimeStruct RBInterval() const;
	TimeStruct RBDuration() const;
	TimeStruct DLMax() const;
	void SetMPInterval(const TimeStruct& time);
	void SetMPDuration(const TimeStruct& time);
	void SetRBInterval(const TimeStruct& time);
	void SetRBDuration(const TimeStruct& time);
	void SetDLMax(const TimeStruct& time);

	// Flipped by clicks on the tray icon; saved and loaded, acted on by nothing.
	std::atomic<bool> clickToggle;
	std::atomic<bool> mpEnabled;
	std::atomic<int32> mpIntervalH;
	std::atomic<int32> mpIntervalM;
	std::atomic<int32> mpIntervalS;
	std::atomic<int32> mpDurationH;
	std::atomic<int32> mpDurationM;
	std::atomic<int32> mpDurationS;
	std::atomic<bool> mpShowAlert;
	std::atomic<bool> mpBlockInput;
	std::atomic<bool> rbEnabled;
	std::atomic<int32> rbIntervalH;
	std::atomic<int32> rbIntervalM;
	std::atomic<int32> rbIntervalS;
	std::atomic<int32> rbDurationH;
	std::atomic<int32> rbDurationM;
	std::atomic<int32> rbDurationS;
	std::atomic<bool> rbShowAlert;
	std::atomic<bool> rbBlockInput;
	std::atomic<bool> dlEnabled;
	std::atomic<int32> dlMaxH;
	std::atomic<int32> dlMaxM;
	std::atomic<int32> dlMaxS;
	std::atomic<bool> dlShowAlert;
	// Used only when dlShowAlert is false.
	std::atomic<bool> dlAutoShutdown;
};

// The layout is the file's: a change here would change the file format.
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int32>::is_always_lock_free);
static_assert(sizeof(std::atomic<bool>) == 1 && sizeof(std::atomic<int32>) == 4);
static_assert(std::is_standard_layout_v<AppSettings>);
static_assert(sizeof(AppSettings) == AppSettings::kFlattenedSize);
static_assert(offsetof(AppSettings, clickToggle) == 0);
static_assert(offsetof(AppSettings, mpEnabled) == 1);
static_assert(offsetof(AppSettings, mpIntervalH) == 4);
static_assert(offsetof(AppSettings, mpIntervalM) == 8);
static_assert(offsetof(AppSettings, mpIntervalS) == 12);
static_assert(offsetof(AppSettings, mpDurationH) == 16);
static_assert(offsetof(AppSettings, mpDurationM) == 20);
static_assert(offsetof(AppSettings, mpDurationS) == 24);
static_assert(offsetof(AppSettings, mpShowAlert) == 28);
static_assert(offsetof(AppSettings, mpBlockInput) == 29);
static_assert(offsetof(AppSettings, rbEnabled) == 30);
static_assert(offsetof(AppSettings, rbIntervalH) == 32);
static_assert(offsetof(AppSettings, rbIntervalM) == 36);
static_assert(offsetof(AppSettings, rbIntervalS) == 40);
static_assert(offsetof(AppSettings, rbDurationH) == 44);
static_assert(offsetof(AppSettings, rbDurationM) == 48);
static_assert(offsetof(AppSettings, rbDurationS) == 52);
static_assert(offsetof(AppSettings, rbShowAlert) == 56);
static_assert(offsetof(AppSettings, rbBlockInput) == 57);
static_assert(offsetof(AppSettings, dlEnabled) == 58);
static_assert(offsetof(AppSettings, dlMaxH) == 60);
static_assert(offsetof(AppSettings, dlMaxM) == 64);
static_assert(offsetof(AppSettings, dlMaxS) == 68);
static_assert(offsetof(AppSettings, dlShowAlert) == 72);
static_assert(offsetof(AppSettings, dlAutoShutdown) == 73);
