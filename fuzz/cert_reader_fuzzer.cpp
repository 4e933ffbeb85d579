// libFuzzer target: the certificate reader on a file from outside (PKCS#12, PEM or DER), with
// a password and without. Whatever the bytes, it ends with either its texts or exactly one
// message, leaves no output behind on failure and produces only PEM texts on success.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "quillmount/certificates/certificate_reader.h"

namespace {

// Real certificate files are a few kilobytes; far larger inputs only slow the search.
constexpr std::size_t kMaxInput = 64 * 1024;

class CountingUi : public quillmount::LoaderUi {
  public:
    void CloseProgress() override { ++closes; }
    void ShowError(const shell::MessagePair&) override { ++errors; }
    int closes = 0;
    int errors = 0;
};

std::filesystem::path InputFile() {
    // In memory where there is a tmpfs, so the file costs no disk writes.
    const std::filesystem::path dir =
        std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
    return dir / ("talvorin-cert-fuzz-" + std::to_string(getpid()));
}

bool IsPem(const std::string& text, const char* label) {
    return text.rfind(std::string("-----BEGIN ") + label + "-----\r\n", 0) == 0 &&
           text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0;
}

void CheckOutcome(bool read, const CountingUi& ui, const std::vector<const std::string*>& texts) {
    if (read) {
        FUZZ_REQUIRE(ui.errors == 0);
    } else {
        FUZZ_REQUIRE(ui.errors == 1 && ui.closes == 1);
        for (const std::string* text : texts) {
            FUZZ_REQUIRE(text->empty());
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size > kMaxInput) {
        return 0;
    }
    static const std::filesystem::path path = InputFile();
    {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        FUZZ_REQUIRE(file != nullptr);
        FUZZ_REQUIRE(std::fwrite(data, 1, size, file) == size);
        std::fclose(file);
    }
    for (const std::u16string_view password :
         {std::u16string_view(u"Secret-2024"), std::u16string_view(u"")}) {
        CountingUi ui;
        std::string cert;
        std::string key;
        const bool read = quillmount::ReadClientCertificate(path, password, &cert, &key, ui);
        CheckOutcome(read, ui, {&cert, &key});
        if (read) {
            FUZZ_REQUIRE(IsPem(cert, "CERTIFICATE"));
            FUZZ_REQUIRE(IsPem(key, "RSA PRIVATE KEY"));
        }
        quillmount::WipeText(key);
    }
    CountingUi ui;
    std::string root;
    const bool read = quillmount::ReadRootCertificate(path, root, ui);
    CheckOutcome(read, ui, {&root});
    if (read) {
        FUZZ_REQUIRE(IsPem(root, "CERTIFICATE"));
    }
    return 0;
}
