// quillmount-check: reads a client certificate file and/or a root certificate file exactly as the
// certificate loader does, and prints what the device will be given: each certificate's subject,
// issuer and validity, and the MD5 fingerprints its check records will carry. A technician can so
// try a file and its password before going on site, and compare a device's records with the file.
//
// The password never comes from the command line, where other users can read it: it is taken from
// QUILLMOUNT_PASSWORD when that is set, else read from standard input (without echo on a terminal).

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "quillmount/certificate_reader.h"
#include "quillmount/md5_hex.h"
#include "shell/language.h"
#include "shell/text_convert.h"

namespace {

constexpr int kAllRead = 0;
constexpr int kSomeFailed = 1;
constexpr int kUsage = 2;
constexpr const char* kPasswordVariable = "QUILLMOUNT_PASSWORD";
constexpr std::size_t kMaxPasswordBytes = 1024;

void PrintUsage(std::FILE* to) {
    std::fprintf(to,
                 "Usage: quillmount-check [--client FILE] [--root FILE] [--language en|hr]\n"
                 "\n"
                 "Reads the client certificate (PKCS#12) and the root certificate (PEM or DER) as\n"
                 "the certificate loader does and prints, per file, the certificate's subject,\n"
                 "issuer and validity and the MD5 fingerprints of the texts the device will hold,\n"
                 "or the message the loader would show. The client file's password is taken from\n"
                 "%s when set, else read from standard input.\n"
                 "--language picks the messages and the password's code page (default en).\n"
                 "Exit status: 0 every file read, 1 a file failed, 2 wrong usage.\n",
                 kPasswordVariable);
}

// Messages go where the loader would open its error box.
class ConsoleUi : public quillmount::LoaderUi {
  public:
    void CloseProgress() override {}
    void ShowError(const shell::MessagePair& message) override {
        std::printf("  %s\n", shell::WideToMbyte(shell::PickText(message)).c_str());
    }
};

// A password kept in UTF-16, as the loader's dialog hands it over; wiped on the way out.
struct Password {
    std::u16string text;
    // OPENSSL_cleanse counts bytes, hence the factor; unlike a memset just before the memory is
    // freed, it is not optimized away.
    ~Password() { OPENSSL_cleanse(text.data(), text.size() * sizeof(char16_t)); }
};

// One line of standard input, read a byte at a time so no stdio buffer keeps a copy.
std::optional<std::string> ReadPasswordLine() {
    const bool terminal = isatty(STDIN_FILENO) == 1;
    termios saved{};
    if (terminal) {
        // The prompt goes to standard error, so redirected output holds the report alone.
        std::fputs("Password: ", stderr);
        std::fflush(stderr);
        if (tcgetattr(STDIN_FILENO, &saved) == 0) {
            termios quiet = saved;
            quiet.c_lflag &= ~tcflag_t(ECHO);
            // TCSAFLUSH also discards what was typed before echo went off; line editing stays on,
            // as only ECHO is cleared.
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        }
    }
    std::string line;
    line.reserve(kMaxPasswordBytes);  // one allocation: a longer password is refused, not copied
    bool ok = true;
    for (;;) {
        char c;
        const ssize_t got = read(STDIN_FILENO, &c, 1);
        // End of input and a read error end the line just as a newline does: a last line without
        // one still counts, and no input at all gives an empty password.
        if (got <= 0 || c == '\n') {
            break;
        }
        // Tested before the append: byte 1024 is still stored, byte 1025 makes the line refused.
        if (line.size() == kMaxPasswordBytes) {
            ok = false;
            break;
        }
        line.push_back(c);
    }
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fputc('\n', stderr);
    }
    // A line from a file with CRLF line ends arrives as the password plus a CR, which would make
    // it a different password.
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    if (!ok) {
        OPENSSL_cleanse(line.data(), line.size());
        return std::nullopt;
    }
    return line;
}

// The environment variable wins over standard input even when it is set to an empty text, which
// then stands for an empty password and asks nothing. False means that the line was too long or
// the text did not convert.
bool GetPassword(Password& password) {
    if (const char* fromEnvironment = std::getenv(kPasswordVariable)) {
        password.text = shell::MbyteToWide(fromEnvironment);
        // An empty result is accepted for an empty input alone: "" compares true with true, while
        // a text that converts to nothing compares true with false and is refused.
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

std::string NameText(const X509_NAME* name) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    // Without ESC_MSB a letter such as Š comes out as UTF-8 instead of \C5\A0, and without SPC_EQ
    // a part reads "CN=Name", not "CN = Name".
    const unsigned long flags =
        (XN_FLAG_ONELINE & ~ASN1_STRFLGS_ESC_MSB & ~XN_FLAG_SPC_EQ) | ASN1_STRFLGS_UTF8_CONVERT;
    if (!bio || X509_NAME_print_ex(bio.get(), name, 0, flags) < 0) {
        return "?";
    }
    BUF_MEM* memory = nullptr;
    BIO_get_mem_ptr(bio.get(), &memory);
    // The memory belongs to the BIO and has no closing NUL, so it is copied by its length before
    // bio is freed.
    return std::string(memory->data, memory->length);
}

std::string TimeText(const ASN1_TIME* time) {
    std::tm parts{};
    if (ASN1_TIME_to_tm(time, &parts) != 1) {
        return "?";
    }
    char text[32];
    std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S UTC", &parts);
    return text;
}

// Parses the text the reader returned, not the file itself. A text that does not parse prints
// nothing here, and the caller goes on to the fingerprints.
void PrintCertificate(const std::string& certText) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(certText.data(), int(certText.size())), &BIO_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(
        bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr, &X509_free);
    if (!cert) {
        return;
    }
    const ASN1_TIME* notBefore = X509_get0_notBefore(cert.get());
    const ASN1_TIME* notAfter = X509_get0_notAfter(cert.get());
    // X509_cmp_current_time is positive for a time still to come and negative for one gone by; 0
    // means the comparison failed and adds no remark.
    const char* state = X509_cmp_current_time(notBefore) > 0  ? "  (not yet valid)"
                        : X509_cmp_current_time(notAfter) < 0 ? "  (expired)"
                                                              : "";
    std::printf("  Subject:      %s\n", NameText(X509_get_subject_name(cert.get())).c_str());
    std::printf("  Issuer:       %s\n", NameText(X509_get_issuer_name(cert.get())).c_str());
    std::printf("  Valid from:   %s\n", TimeText(notBefore).c_str());
    std::printf("  Valid until:  %s%s\n", TimeText(notAfter).c_str(), state);
}

bool CheckClient(const char* path, std::u16string_view password, quillmount::LoaderUi& ui) {
    std::printf("Client certificate: %s\n", path);
    std::string certText;
    std::string keyText;
    const bool read = quillmount::ReadClientCertificate(path, password, &certText, &keyText, ui);
    if (read) {
        PrintCertificate(certText);
        // The digests cover the extracted texts, so an MD5 taken over the PKCS#12 file itself
        // gives another value.
        std::printf("  MD5 of certificate text: %s\n", quillmount::Md5Hex(certText).c_str());
        std::printf("  MD5 of key text:         %s\n", quillmount::Md5Hex(keyText).c_str());
    }
    // Runs after a failed read too, whatever keyText holds by then.
    quillmount::WipeText(keyText);
    return read;
}

bool CheckRoot(const char* path, quillmount::LoaderUi& ui) {
    std::printf("Root certificate: %s\n", path);
    std::string certText;
    if (!quillmount::ReadRootCertificate(path, certText, ui)) {
        return false;
    }
    PrintCertificate(certText);
    std::printf("  MD5 of certificate text: %s\n", quillmount::Md5Hex(certText).c_str());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const char* client = nullptr;
    const char* root = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // A --client, --root or --language that comes last has no value, matches no branch and is
        // reported as unexpected.
        const bool hasValue = i + 1 < argc;
        if (arg == "--help" || arg == "-h") {
            PrintUsage(stdout);
            return kAllRead;
        } else if (arg == "--client" && hasValue) {
            // The next argument is taken whatever it looks like, and a repeated option replaces
            // the earlier value.
            client = argv[++i];
        } else if (arg == "--root" && hasValue) {
            root = argv[++i];
        } else if (arg == "--language" && hasValue && std::string_view(argv[i + 1]) == "hr") {
            g_wLanguage = shell::kLanguageCroatian;
            ++i;
        } else if (arg == "--language" && hasValue && std::string_view(argv[i + 1]) == "en") {
            g_wLanguage = shell::kLanguageEnglish;
            ++i;
        } else {
            std::fprintf(stderr, "quillmount-check: unexpected argument '%s'\n", argv[i]);
            PrintUsage(stderr);
            return kUsage;
        }
    }
    if (client == nullptr && root == nullptr) {
        PrintUsage(stderr);
        return kUsage;
    }

    ConsoleUi ui;
    bool allRead = true;
    if (client != nullptr) {
        // Lives for the client check alone, so the password is wiped before the root file is read;
        // with --root alone none is asked for.
        Password password;
        if (!GetPassword(password)) {
            std::fprintf(stderr,
                         "quillmount-check: the password must be UTF-8 text of at most %zu bytes\n",
                         kMaxPasswordBytes);
            return kUsage;
        }
        allRead = CheckClient(client, password.text, ui) && allRead;
    }
    if (root != nullptr) {
        // The call stands left of && so that it runs whatever allRead holds: after a failed client
        // file the root file is still checked, and the exit status stays 1.
        allRead = CheckRoot(root, ui) && allRead;
    }
    return allRead ? kAllRead : kSomeFailed;
}
