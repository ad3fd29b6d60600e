// The presenters' headers, which the tray host includes, declare what the
// host uses without sd-bus's API: only the files that implement bus objects
// include <systemd/sd-bus.h>. This file does not build when one of them
// brings it in.
#include "AtspiBridge.h"
#include "TrayPresenter.h"

#ifdef foosdbushfoo
#error "a header the tray host includes brought in <systemd/sd-bus.h>"
#endif
