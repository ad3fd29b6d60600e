// The sd-bus handles that headers name only by pointer, declared without
// sd-bus's own header, so that only the files that implement bus objects
// (and include <systemd/sd-bus.h> themselves) see the library's API. The
// declarations are sd-bus's own.
#pragma once

typedef struct sd_bus sd_bus;
typedef struct sd_bus_message sd_bus_message;
typedef struct sd_bus_slot sd_bus_slot;
