#pragma once
// The one-line answer both command lines give to a wrong command line.

#include <cstdio>
#include <string_view>

namespace shell {

inline constexpr int kUsageExitCode = 2;

// "PROGRAM: PROBLEM" and then `tryHelp` (the line that points at --help) on `err`; returns
// kUsageExitCode.
int UsageError(std::FILE* err, std::string_view program, std::string_view problem,
               std::string_view tryHelp);

}  // namespace shell
