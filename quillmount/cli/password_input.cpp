#include "quillmount/cli/password_input.h"

#include <openssl/crypto.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "quillmount/cli/cli_texts.h"
#include "shell/terminal/secret_line.h"
#include "shell/text/encoding.h"

namespace quillmount_cli {
namespace {

// One line of standard input; Ctrl+C or SIGTERM ends the read, and nothing is returned.
std::optional<std::string> ReadPasswordLine() {
    std::string line;
    const shell::SecretLine got =
        shell::ReadSecretLine(stdin, stderr, Say(CliText::PasswordPrompt), kMaxPasswordBytes, line);
    if (got == shell::SecretLine::TooLong || got == shell::SecretLine::Interrupted) {
        return std::nullopt;
    }
    return line;
}

}  // namespace

Password::~Password() {
    OPENSSL_cleanse(text.data(), text.size() * sizeof(char16_t));
}

bool GetPassword(Password& password) {
    if (const char* fromEnvironment = std::getenv(kPasswordVariable)) {
        password.text = shell::MbyteToWide(fromEnvironment);
        return password.text.empty() == (fromEnvironment[0] == '\0');
    }
    std::optional<std::string> line = ReadPasswordLine();
    if (!line) {
        return false;
    }
    password.text = shell::MbyteToWide(*line);
    const bool valid = password.text.empty() == line->empty();
    OPENSSL_cleanse(line->data(), line->size());
    return valid;
}

}  // namespace quillmount_cli
