#include "shell/terminal/usage_error.h"

namespace shell {

int UsageError(std::FILE* err, std::string_view program, std::string_view problem,
               std::string_view tryHelp) {
    std::fprintf(err, "%.*s: %.*s\n%.*s\n", int(program.size()), program.data(),
                 int(problem.size()), problem.data(), int(tryHelp.size()), tryHelp.data());
    return kUsageExitCode;
}

}  // namespace shell
