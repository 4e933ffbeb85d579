#pragma once
// Questions to the person at the terminal. The answer is read from the controlling terminal,
// never from standard input, which may carry a secret or a script's data.

#include <cstddef>
#include <string>
#include <string_view>

namespace shell {

// Writes `prompt` to `out` and reads one answer line from `in`, keeping at most `maxBytes` of it
// (the rest of the line is read and dropped, so it cannot answer the next question). A CR before
// the LF is dropped. Ctrl+C, SIGTERM or SIGHUP ends the read with what was typed so far. False
// when the prompt could not be written.
bool AskOn(int in, int out, std::string_view prompt, std::size_t maxBytes, std::string& answer);

// AskOn on the controlling terminal (the console on Windows); false when there is none.
bool AskTerminal(std::string_view prompt, std::size_t maxBytes, std::string& answer);

}  // namespace shell
