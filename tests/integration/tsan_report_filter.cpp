// Linked into the umockdev tests of the ThreadSanitizer build. GLib, umockdev and libudev are not
// built with ThreadSanitizer: it sees only their calls to intercepted functions (malloc, memcpy,
// pthread_*), not the futexes GLib locks with, so the testbed's own threads look racy to it, and
// libudev seeds a static random pool unlocked. A race is dropped only when one of its two accesses
// was made by one of these libraries: the access's top frame, looking through the runtime's
// interceptor, lies in one of them. A race whose accesses are both ours (the emulator's ioctl
// handler, the libusb backend, the link driver) is still reported, whichever library called in.
//
// Suppression rules cannot say this: `race_top:` sees the interceptor (memset, free, ...) as the
// top frame, and `race:` matches a library frame anywhere on either stack. The runtime asks
// `__tsan::OnReport` whether to drop each report; the report is read through its public
// debugging calls.

#include <sanitizer/common_interface_defs.h>

#include <array>
#include <cstdint>
#include <cstring>

extern "C" {
int __tsan_get_report_data(void* report, const char** description, int* count, int* stack_count,
                           int* mop_count, int* loc_count, int* mutex_count, int* thread_count,
                           int* unique_tid_count, void** sleep_trace, uintptr_t trace_size);
int __tsan_get_report_mop(void* report, uintptr_t idx, int* tid, void** addr, int* size, int* write,
                          int* atomic, void** trace, uintptr_t trace_size);
}

namespace {

// The file name of the library a code address lies in; empty when unknown. Asks the runtime's own
// module list: `dladdr` would wait for the loader's lock, which a thread loading a library holds
// while it waits for the report to end.
__attribute__((no_sanitize("thread"))) const char* LibraryOf(void* pc,
                                                             std::array<char, 512>& path) {
    void* offset = nullptr;
    if (pc == nullptr ||
        __sanitizer_get_module_and_offset_for_pc(pc, path.data(), path.size(), &offset) == 0) {
        return "";
    }
    path.back() = '\0';
    const char* slash = std::strrchr(path.data(), '/');
    return slash != nullptr ? slash + 1 : path.data();
}

__attribute__((no_sanitize("thread"))) bool StartsWith(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// Whether the access was made by the testbed's libraries rather than by code of ours.
__attribute__((no_sanitize("thread"))) bool MadeByTestbed(void* report, uintptr_t mop) {
    int tid = 0;
    void* addr = nullptr;
    int size = 0;
    int write = 0;
    int atomic = 0;
    std::array<void*, 4> trace{};
    if (__tsan_get_report_mop(report, mop, &tid, &addr, &size, &write, &atomic, trace.data(),
                              trace.size()) == 0) {
        return false;
    }
    std::array<char, 512> path{};
    for (void* pc : trace) {
        const char* library = LibraryOf(pc, path);
        if (StartsWith(library, "libtsan.so")) {
            continue;  // the interceptor; its caller made the access
        }
        for (const char* testbed : {"libglib-2.0.so", "libgobject-2.0.so", "libgio-2.0.so",
                                    "libumockdev.so", "libumockdev-preload.so", "libudev.so"}) {
            if (StartsWith(library, testbed)) {
                return true;
            }
        }
        return false;
    }
    return false;
}

// The runtime's symbolizer opens the program's file on its first use. Under umockdev that open
// goes through the preload's `open`, which calls `dlsym` and so waits for the loader's lock. Were
// the first use a report on a testbed thread (a report holds the runtime's thread list) while
// the test thread loads libkobri.so (holding the loader's lock, its constructor starting a
// thread, which needs the thread list), both would wait for ever. Symbolize once before any
// thread or library load.
__attribute__((constructor, no_sanitize("thread"))) void WarmUpSymbolizer() {
    char text[256];
    __sanitizer_symbolize_pc(reinterpret_cast<void*>(&WarmUpSymbolizer), "%p %F %L", text,
                             sizeof(text));
}

}  // namespace

namespace __tsan {
class ReportDesc;

__attribute__((no_sanitize("thread"))) bool OnReport(const ReportDesc* rep, bool suppressed) {
    if (suppressed) {
        return true;
    }
    void* report = const_cast<ReportDesc*>(rep);
    const char* description = nullptr;
    int count = 0;
    int stacks = 0;
    int mops = 0;
    int locs = 0;
    int mutexes = 0;
    int threads = 0;
    int uniqueTids = 0;
    void* sleep = nullptr;
    if (__tsan_get_report_data(report, &description, &count, &stacks, &mops, &locs, &mutexes,
                               &threads, &uniqueTids, &sleep, 1) == 0 ||
        description == nullptr || std::strcmp(description, "data-race") != 0) {
        return false;
    }
    for (int mop = 0; mop < mops; ++mop) {
        if (MadeByTestbed(report, uintptr_t(mop))) {
            return true;
        }
    }
    return false;
}

}  // namespace __tsan
