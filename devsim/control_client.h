#pragma once
// The other end of the control socket, so that a running emulator is steered with its own
// program (`talvorin-devsim control PATH KNOB...`) and no other tool is needed.

#include <cstdio>
#include <string>
#include <vector>

namespace devsim {

// Sends each command as one line and writes each answer line to `out`. Exit status: 0 when
// every answer is "OK", 1 when one is not or the socket cannot be reached (said on `err`).
int RunControl(const std::string& path, const std::vector<std::string>& commands, FILE* out,
               FILE* err);

}  // namespace devsim
