#pragma once
// The device library loaded with the three signals kept from its threads, and the stop test
// every wait of the command line takes.

#include "quillmount/store/loader_logic.h"

namespace quillmount_cli {

// The link driver starts its threads when it is loaded. They inherit a mask without the three
// signals, so Ctrl+C and SIGTERM reach this thread, whose reads and requests notice them.
void LoadDeviceLibrary(quillmount::DeviceLink& link);

// A signal came.
bool Stop();

}  // namespace quillmount_cli
