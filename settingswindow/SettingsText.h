// The text of the settings window's time fields: numbers shown in a field,
// and numbers read back from what the user typed.
#pragma once

#include <String.h>
#include <SupportDefs.h>

// The value in decimal, with a minus sign when negative and no leading
// zeros.
BString IntToString(int value);

// Reads a field's text the way strtol() does with base 10: white space
// first is skipped, one sign is taken, then digits up to the first other
// character; the rest is ignored. No digits give 0. A value beyond the
// signed 32-bit range gives the nearest end of that range. Null reads as
// empty.
int32 ReadNumber(const char* text);

// "<hours>h <minutes>m <seconds>s", as the summary beside a row shows it.
BString TimeSummary(int32 hours, int32 minutes, int32 seconds);
