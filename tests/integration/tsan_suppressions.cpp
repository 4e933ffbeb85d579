// Linked into the umockdev tests of the ThreadSanitizer build. GLib and umockdev are not built
// with ThreadSanitizer and lock through futexes it cannot see, so the testbed's own threads look
// racy to it; libudev, used by both the testbed and libusb, seeds a static random pool unlocked.
// A report is dropped when a frame of these libraries is on one of its stacks, so a race of our
// code against the testbed would be hidden too; races among our own threads (the backend, the
// link driver, the emulator) are still reported.

extern "C" const char* __tsan_default_suppressions() {
    return "race:libglib-2.0.so\n"
           "race:libgobject-2.0.so\n"
           "race:libgio-2.0.so\n"
           "race:libumockdev.so\n"
           "race:libudev.so\n";
}
