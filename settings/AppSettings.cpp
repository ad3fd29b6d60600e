/*
 * Keeps the settings record and its 76-byte form in step. One field walker, VisitFields, drives
 * both directions: Flatten turns each atomic field into bytes and Unflatten stores bytes back into
 * the fields. Copying and assignment go through those same bytes, and the header's equality test
 * compares them. The triple accessors all pass through two small helpers that load or store the
 * three parts one at a time, so no call here gives a snapshot of several fields taken at one
 * instant.
 */
#include "AppSettings.h"

namespace {

// Calls visit(field, offset) for every field of the record, in file order.
// The offset in the file is the offset in memory, which the header checks
// against the file's table.
template <typename Record, typename Visitor> void VisitFields(Record& s, Visitor&& visit)
{
	// A field left out of this list would be written as 0 by Flatten, skipped by Unflatten and
	// therefore lost in copies, and ignored by the equality test.
	visit(s.clickToggle, offsetof(AppSettings, clickToggle));
	visit(s.mpEnabled, offsetof(AppSettings, mpEnabled));
	visit(s.mpIntervalH, offsetof(AppSettings, mpIntervalH));
	visit(s.mpIntervalM, offsetof(AppSettings, mpIntervalM));
	visit(s.mpIntervalS, offsetof(AppSettings, mpIntervalS));
	visit(s.mpDurationH, offsetof(AppSettings, mpDurationH));
	visit(s.mpDurationM, offsetof(AppSettings, mpDurationM));
	visit(s.mpDurationS, offsetof(AppSettings, mpDurationS));
	visit(s.mpShowAlert, offsetof(AppSettings, mpShowAlert));
	visit(s.mpBlockInput, offsetof(AppSettings, mpBlockInput));
	visit(s.rbEnabled, offsetof(AppSettings, rbEnabled));
	visit(s.rbIntervalH, offsetof(AppSettings, rbIntervalH));
	visit(s.rbIntervalM, offsetof(AppSettings, rbIntervalM));
	visit(s.rbIntervalS, offsetof(AppSettings, rbIntervalS));
	visit(s.rbDurationH, offsetof(AppSettings, rbDurationH));
	visit(s.rbDurationM, offsetof(AppSettings, rbDurationM));
	visit(s.rbDurationS, offsetof(AppSettings, rbDurationS));
	visit(s.rbShowAlert, offsetof(AppSettings, rbShowAlert));
	visit(s.rbBlockInput, offsetof(AppSettings, rbBlockInput));
	visit(s.dlEnabled, offsetof(AppSettings, dlEnabled));
	visit(s.dlMaxH, offsetof(AppSettings, dlMaxH));
	visit(s.dlMaxM, offsetof(AppSettings, dlMaxM));
	visit(s.dlMaxS, offsetof(AppSettings, dlMaxS));
	visit(s.dlShowAlert, offsetof(AppSettings, dlShowAlert));
	visit(s.dlAutoShutdown, offsetof(AppSettings, dlAutoShutdown));
}

// Lowest byte first on any host: 300 (0x12C) becomes 2C 01 00 00. Shifting the unsigned form keeps
// negative values exact, so -2 becomes FE FF FF FF.
void PutInt32(uint8* at, int32 value)
{
	uint32 bits = static_cast<uint32>(value);
	for (int i = 0; i < 4; i++)
		at[i] = static_cast<uint8>(bits >> (8 * i));
}

int32 GetInt32(const uint8* at)
{
	uint32 bits = 0;
	// Each byte is widened to uint32 before the shift; as a promoted int, a top byte of 0x80 or
	// more would be shifted into the sign bit.
	for (int i = 0; i < 4; i++)
		bits |= static_cast<uint32>(at[i]) << (8 * i);
	return static_cast<int32>(bits);
}

// Three separate loads: while another thread changes 0 h 59 m to 1 h 0 m, this may return 0 h 0 m.
TimeStruct Triple(
    const std::atomic<int32>& h, const std::atomic<int32>& m, const std::atomic<int32>& s)
{
	return TimeStruct{AppSettings::Get(h), AppSettings::Get(m), AppSettings::Get(s)};
}

void SetTriple(
    std::atomic<int32>& h, std::atomic<int32>& m, std::atomic<int32>& s, const TimeStruct& time)
{
	AppSettings::Set(h, time.hours);
	AppSettings::Set(m, time.minutes);
	AppSettings::Set(s, time.seconds);
}

} // namespace

AppSettings::AppSettings()
{
	SetToDefaults();
}

// Atomics cannot be copied, so the values travel as bytes. The array always has the full size, so
// Unflatten cannot reject it and sets every field.
AppSettings::AppSettings(const AppSettings& other)
{
	Bytes bytes = other.Flatten();
	Unflatten(bytes.data(), bytes.size());
}

AppSettings& AppSettings::operator=(const AppSettings& other)
{
	// Without this test, self-assignment could write back older values over a change another
	// thread made in between.
	if (this != &other) {
		Bytes bytes = other.Flatten();
		Unflatten(bytes.data(), bytes.size());
	}
	return *this;
}

void AppSettings::SetToDefaults()
{
	Set(clickToggle, true);
	Set(mpEnabled, true);
	SetMPInterval({0, 10, 0});
	SetMPDuration({0, 2, 0});
	Set(mpShowAlert, true);
	Set(mpBlockInput, false);
	Set(rbEnabled, true);
	SetRBInterval({0, 30, 0});
	SetRBDuration({0, 10, 0});
	Set(rbShowAlert, true);
	Set(rbBlockInput, false);
	Set(dlEnabled, false);
	SetDLMax({8, 0, 0});
	Set(dlShowAlert, true);
	Set(dlAutoShutdown, false);
}

AppSettings::Bytes AppSettings::Flatten() const
{
	// Zeroing first gives the padding bytes (2, 3, 31, 59, 74 and 75) a fixed value, so equal
	// records flatten to equal bytes.
	Bytes bytes{};
	VisitFields(*this, [&bytes](const auto& field, size_t offset) {
		if constexpr (std::is_same_v<std::decay_t<decltype(field)>, std::atomic<bool>>)
			bytes[offset] = Get(field) ? 1 : 0;
		else
			PutInt32(bytes.data() + offset, Get(field));
	});
	return bytes;
}

status_t AppSettings::Unflatten(const void* data, size_t size)
{
	// Checked before the first store, so a refused call changes no field.
	if (data == nullptr || size < kFlattenedSize)
		return B_BAD_DATA;
	const uint8* bytes = static_cast<const uint8*>(data);
	// Integers are taken without a range check. A flag byte of 5 reads as true and is flattened
	// again as 1.
	VisitFields(*this, [bytes](auto& field, size_t offset) {
		if constexpr (std::is_same_v<std::decay_t<decltype(field)>, std::atomic<bool>>)
			Set(field, bytes[offset] != 0);
		else
			Set(field, GetInt32(bytes + offset));
	});
	return B_OK;
}

TimeStruct AppSettings::MPInterval() const
{
	return Triple(mpIntervalH, mpIntervalM, mpIntervalS);
}

TimeStruct AppSettings::MPDuration() const
{
	return Triple(mpDurationH, mpDurationM, mpDurationS);
}

TimeStruct AppSettings::RBInterval() const
{
	return Triple(rbIntervalH, rbIntervalM, rbIntervalS);
}

TimeStruct AppSettings::RBDuration() const
{
	return Triple(rbDurationH, rbDurationM, rbDurationS);
}

TimeStruct AppSettings::DLMax() const
{
	return Triple(dlMaxH, dlMaxM, dlMaxS);
}

void AppSettings::SetMPInterval(const TimeStruct& time)
{
	SetTriple(mpIntervalH, mpIntervalM, mpIntervalS, time);
}

void AppSettings::SetMPDuration(const TimeStruct& time)
{
	SetTriple(mpDurationH, mpDurationM, mpDurationS, time);
}

void AppSettings::SetRBInterval(const TimeStruct& time)
{
	SetTriple(rbIntervalH, rbIntervalM, rbIntervalS, time);
}

void AppSettings::SetRBDuration(const TimeStruct& time)
{
	SetTriple(rbDurationH, rbDurationM, rbDurationS, time);
}

void AppSettings::SetDLMax(const TimeStruct& time)
{
	SetTriple(dlMaxH, dlMaxM, dlMaxS, time);
}
