#pragma once
// Setting and clearing environment variables in a test, on POSIX and on Windows (whose C runtime
// has no setenv).

#include <cstdlib>

namespace test_support {

inline void SetEnv(const char* name, const char* value) {
#ifdef _WIN32
    _putenv_s(name, value);
#else
    setenv(name, value, 1);
#endif
}

inline void UnsetEnv(const char* name) {
#ifdef _WIN32
    // An empty value removes the variable.
    _putenv_s(name, "");
#else
    unsetenv(name);
#endif
}

}  // namespace test_support
