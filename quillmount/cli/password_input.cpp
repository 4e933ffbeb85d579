/*
 * Fills the caller's Password from the environment or standard input, widened to UTF-16, and wipes
 * the UTF-8 line it came through.
 */
#include "quillmount/cli/password_input.h"

#include <openssl/crypto.h>

#include <cstdio>
#include <cstdlib>

#include "quillmount/cli/cli_texts.h"
#include "shell/terminal/secret_line.h"
#include "shell/text/encoding.h"

namespace quillmount_cli {

Password::~Password() {
    OPENSSL_cleanse(text.data(), text.size() * sizeof(char16_t));
}

bool GetPassword(Password& password) {
    std::string line;
    const shell::SecretLine got =
        shell::TakeSecret(std::getenv(kPasswordVariable), stdin, stderr,
                          Say(CliText::PasswordPrompt), kMaxPasswordBytes, line);
    if (got == shell::SecretLine::TooLong || got == shell::SecretLine::Interrupted) {
        return false;
    }
    password.text = shell::MbyteToWide(line);
    // Only an empty line may give empty text; a non-empty line that widens to nothing counts as
    // not UTF-8.
    const bool valid = password.text.empty() == line.empty();
    OPENSSL_cleanse(line.data(), line.size());
    return valid;
}

}  // namespace quillmount_cli
