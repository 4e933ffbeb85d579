// Gives the library test one export to call; C linkage keeps the name it looks up unmangled, and
// 42 is the value it expects.
extern "C" __attribute__((visibility("default"))) int talvorin_test_answer() {
    return 42;
}
