// quillmount-cli check: reads a client certificate file and/or a root certificate file exactly as
// the certificate loader does, and prints what the device will be given: each certificate's
// subject, issuer and validity, and the MD5 fingerprints its check records will carry. A
// technician can so try a file and its password before going on site, and compare a device's
// records with the file.

#include "quillmount/cli/check_command.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

#include "quillmount/certificate_reader.h"
#include "quillmount/cli/password_input.h"
#include "quillmount/md5_hex.h"
#include "shell/interrupt.h"
#include "shell/language.h"
#include "shell/text_convert.h"

namespace quillmount_cli {
namespace {

// Messages go where the loader would open its error box.
class CheckUi : public quillmount::LoaderUi {
  public:
    void CloseProgress() override {}
    void ShowError(const shell::MessagePair& message) override {
        std::printf("  %s\n", shell::WideToMbyte(shell::PickText(message)).c_str());
    }
};

std::string NameText(const X509_NAME* name) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    const unsigned long flags =
        (XN_FLAG_ONELINE & ~ASN1_STRFLGS_ESC_MSB & ~XN_FLAG_SPC_EQ) | ASN1_STRFLGS_UTF8_CONVERT;
    if (!bio || X509_NAME_print_ex(bio.get(), name, 0, flags) < 0) {
        return "?";
    }
    BUF_MEM* memory = nullptr;
    BIO_get_mem_ptr(bio.get(), &memory);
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
        std::printf("  MD5 of certificate text: %s\n", quillmount::Md5Hex(certText).c_str());
        std::printf("  MD5 of key text:         %s\n", quillmount::Md5Hex(keyText).c_str());
    }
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

int RunCheck(const char* client, const char* root) {
    CheckUi ui;
    bool allRead = true;
    if (client != nullptr) {
        Password password;
        if (!GetPassword(password)) {
            if (shell::Interrupted()) {
                return shell::InterruptExitCode();
            }
            std::fprintf(stderr,
                         "quillmount-cli: the password must be UTF-8 text of at most %zu bytes\n",
                         kMaxPasswordBytes);
            return kExitUsage;
        }
        allRead = CheckClient(client, password.text, ui) && allRead;
    }
    if (root != nullptr) {
        allRead = CheckRoot(root, ui) && allRead;
    }
    return allRead ? kExitOk : kExitFailed;
}

}  // namespace quillmount_cli
