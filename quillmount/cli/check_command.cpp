// quillmount-cli check: reads a client certificate file and/or a root certificate file exactly as
// the certificate loader does, and prints what the device will be given: each certificate's
// subject, issuer and validity, the MD5 fingerprints its check records will carry, and the
// warnings Save would ask about. A technician can so try a file and its password before going on
// site, and compare a device's records with the file.

#include "quillmount/cli/check_command.h"

#include <cstdio>
#include <optional>
#include <string>

#include "quillmount/certificates/certificate_checks.h"
#include "quillmount/certificates/certificate_reader.h"
#include "quillmount/certificates/md5_hex.h"
#include "quillmount/cli/certificate_details.h"
#include "quillmount/cli/cli_texts.h"
#include "quillmount/cli/input_files.h"
#include "quillmount/cli/password_input.h"
#include "quillmount/cli/stored_endpoints.h"
#include "quillmount/cli/usage.h"
#include "quillmount/store/loader_logic.h"
#include "shell/interrupt/interrupt.h"
#include "shell/text/encoding.h"
#include "shell/text/language.h"

namespace quillmount_cli {
namespace {

// The loader's error box becomes the message printed under the file's heading (or the JSON
// document's "error").
class CheckUi : public quillmount::LoaderUi {
  public:
    void CloseProgress() override {}
    // Keeps the message in the interface language for RunCheck to pick up after the read. The
    // detail is cleared so that a plain error never carries the reason of an earlier one.
    void ShowError(const shell::MessagePair& message) override {
        lastError = shell::WideToMbyte(shell::PickText(message));
        lastDetail.clear();
    }
    void ShowErrorDetail(const shell::MessagePair& message,
                         const shell::MessagePair& detail) override {
        // Must come before the detail is set, because ShowError clears it.
        ShowError(message);
        lastDetail = shell::WideToMbyte(shell::PickText(detail));
    }
    std::string lastError;
    std::string lastDetail;
};

// The two MD5 labels, padded to one column.
std::string Md5Label(CliText label) {
    const std::string certificate = Say(CliText::Md5OfCertificate);
    const std::string key = Say(CliText::Md5OfKey);
    const std::string text = Say(label);
    // Measured in wide characters, as a letter such as "č" takes two bytes in UTF-8 but one
    // column.
    const auto width = [](const std::string& t) { return shell::MbyteToWide(t).size(); };
    // The longer label gets one space and the shorter one is filled up to it: widths 12 and 8 give
    // column 13, so 1 and 5 spaces. `label` must be one of these two, since a wider one would make
    // the unsigned subtraction below wrap around.
    const std::size_t column = std::max(width(certificate), width(key)) + 1;
    return text + std::string(column - width(text), ' ');
}

// The outcome of one file, kept until both have been handled. The texts count only when `read` is
// true, the error and detail only when it is false; keyMd5 is filled for the client file alone.
struct FileResult {
    bool read = false;
    std::string certText;
    std::string keyMd5;
    std::string error;
    std::string detail;  // why, when the reader knows
};

nlohmann::json FileJson(const char* path, const FileResult& file,
                        const std::optional<quillmount::CertificateFacts>& facts, bool root) {
    // A file can be read and still have no facts; the object then starts empty and holds just the
    // keys added below.
    nlohmann::json json = facts ? CertificateJson(*facts, root) : nlohmann::json::object();
    json["file"] = path;
    json["read"] = file.read;
    // The key is present in both cases, null after a successful read, whereas error_detail appears
    // only when a reason is known.
    json["error"] = file.read ? nlohmann::json() : nlohmann::json(file.error);
    if (!file.read && !file.detail.empty()) {
        json["error_detail"] = file.detail;
    }
    if (file.read) {
        json["md5_certificate"] = quillmount::Md5Hex(file.certText);
        if (!root) {
            json["md5_key"] = file.keyMd5;
        }
    }
    return json;
}

void PrintError(const FileResult& file) {
    std::printf("  %s\n", file.error.c_str());
    if (!file.detail.empty()) {
        std::printf("  %s\n", file.detail.c_str());
    }
}

}  // namespace

// Works in three stages: read the files, run the checks on what was read, then print. Nothing is
// printed here before the last stage, so the JSON form stays one document. The exit code depends
// on the files being read, not on the warnings.
int RunCheck(const char* client, const char* root, const char* oib, const char* url, bool json) {
    CheckUi ui;
    FileResult clientFile;
    FileResult rootFile;
    // A file that cannot be read is said with the system's reason, and no password is asked.
    const auto unreadable = [](const char* path, quillmount::LoaderMessage message,
                               FileResult& file) {
        // A null path means the file was not asked for. It gives no problem and false here, which
        // is why the reads below test the path for null as well.
        const std::optional<std::string> problem = path ? FileProblem(path) : std::nullopt;
        if (problem) {
            file.error = shell::WideToMbyte(shell::PickText(quillmount::MessageOf(message)));
            file.detail = std::string(path) + ": " + *problem;
        }
        return problem.has_value();
    };
    // Both paths are tried before the password is asked. An unreadable file does not stop the
    // other one from being read and shown.
    const bool clientUnreadable =
        unreadable(client, quillmount::LoaderMessage::OpenClientFailed, clientFile);
    const bool rootUnreadable =
        unreadable(root, quillmount::LoaderMessage::OpenRootFailed, rootFile);
    if (client != nullptr && !clientUnreadable) {
        Password password;
        if (!GetPassword(password)) {
            // Leaves without any report, even for a root file that could have been read.
            return PasswordFailureExit();
        }
        std::string keyText;
        clientFile.read = quillmount::ReadClientCertificate(client, password.text,
                                                            &clientFile.certText, &keyText, ui);
        // The fingerprint has to be taken before the key text is wiped below; it is all that is
        // kept of the key.
        clientFile.keyMd5 = quillmount::Md5Hex(keyText);
        clientFile.error = ui.lastError;
        clientFile.detail = ui.lastDetail;
        quillmount::WipeText(keyText);
    }
    if (root != nullptr && !rootUnreadable) {
        // One CheckUi serves both reads, so the client's message is emptied first and cannot turn
        // up as the root's.
        ui.lastError.clear();
        ui.lastDetail.clear();
        rootFile.read = quillmount::ReadRootCertificate(root, rootFile.certText, ui);
        rootFile.error = ui.lastError;
        rootFile.detail = ui.lastDetail;
    }

    quillmount::CertificateReport report;
    // A file that was not read leaves its part of the report empty, and the checks run on what
    // remains.
    if (clientFile.read) {
        report.client = quillmount::DescribeCertificate(clientFile.certText);
    }
    if (rootFile.read) {
        report.root = quillmount::DescribeCertificate(rootFile.certText);
        // Looked up only when the root is not a CA. The search takes the path, as certText holds
        // just the certificate that was read. The index is set before the checks run and appears
        // in the JSON as later_ca_index.
        if (report.root && !report.root->isCa) {
            report.root->laterCaIndex = quillmount::LaterCaIndex(root);
        }
    }
    if (oib != nullptr) {
        report.fieldOib = oib;
    }
    report.context.url = url != nullptr ? url : "";
    report.context.settings = quillmount::WithHosts(StoredCheckSettings(), StoredEndpoints());
    report.failures = quillmount::RunCertificateChecks(report);
    // A file that was not asked for counts as read: with --root alone, the result depends on the
    // root file only.
    const bool allRead =
        (client == nullptr || clientFile.read) && (root == nullptr || rootFile.read);

    if (json) {
        nlohmann::json document;
        // Only the files asked for get an object, while "oib" is present either way and null when
        // not given.
        if (client != nullptr) {
            document["client"] = FileJson(client, clientFile, report.client, false);
        }
        if (root != nullptr) {
            document["root"] = FileJson(root, rootFile, report.root, true);
        }
        document["oib"] = oib != nullptr ? nlohmann::json(oib) : nlohmann::json();
        document["warnings"] = WarningsJson(report.failures);
        document["ok"] = allRead;
        PrintJson(document);
        return allRead ? kExitOk : kExitFailed;
    }
    if (client != nullptr) {
        std::printf("%s %s\n", Say(CliText::ClientCertificate).c_str(), client);
        if (!clientFile.read) {
            PrintError(clientFile);
        } else {
            // The facts are optional but the fingerprint is not: a certificate that was read but
            // could not be described still gets its MD5 lines.
            if (report.client) {
                PrintClientDetails(*report.client);
            }
            std::printf("  %s%s\n", Md5Label(CliText::Md5OfCertificate).c_str(),
                        quillmount::Md5Hex(clientFile.certText).c_str());
            std::printf("  %s%s\n", Md5Label(CliText::Md5OfKey).c_str(), clientFile.keyMd5.c_str());
        }
    }
    if (root != nullptr) {
        std::printf("%s %s\n", Say(CliText::RootCertificate).c_str(), root);
        if (!rootFile.read) {
            PrintError(rootFile);
        } else {
            if (report.root) {
                PrintRootDetails(*report.root);
            }
            std::printf("  %s%s\n", Md5Label(CliText::Md5OfCertificate).c_str(),
                        quillmount::Md5Hex(rootFile.certText).c_str());
        }
    }
    // Printed once after both files, since a check may concern either of them or the OIB.
    PrintWarnings(report.failures);
    return allRead ? kExitOk : kExitFailed;
}

}  // namespace quillmount_cli
