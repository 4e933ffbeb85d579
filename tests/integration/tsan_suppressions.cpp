// Linked into the umockdev tests of the ThreadSanitizer build. GLib and umockdev are not built
// with ThreadSanitizer and lock through futexes it cannot see, so the testbed's own threads look
// racy to it; libudev, used by both the testbed and libusb, seeds a static random pool unlocked.
// Only a report whose top frame lies in one of these libraries is dropped: a race that our code
// (the libusb backend, the emulator's ioctl handler, the link driver) takes part in at the top
// of a stack is still reported, whatever library frames lie below it.

extern "C" const char* __tsan_default_suppressions() {
    return "race_top:libglib-2.0.so\n"
           "race_top:libgobject-2.0.so\n"
           "race_top:libgio-2.0.so\n"
           "race_top:libumockdev.so\n"
           "race_top:libumockdev-preload.so\n"
           "race_top:libudev.so\n";
}
