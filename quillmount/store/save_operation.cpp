#include "quillmount/certificates/certificate_reader.h"
#include "quillmount/certificates/md5_hex.h"
#include "quillmount/detail_messages.h"
#include "quillmount/device/same_device.h"
#include "quillmount/messages.h"
#include "quillmount/store/certificate_warnings.h"
#include "quillmount/store/loader_logic.h"
#include "shell/device/same_device.h"
#include "shell/text/encoding.h"
#include "shell/text/trim.h"

namespace quillmount {
namespace {

// Key text and password are wiped on every way out.
struct Secrets {
    std::string keyText;
    std::u16string password;
    ~Secrets() {
        WipeText(keyText);
        for (char16_t& c : password) {
            // The volatile write keeps the compiler from dropping the wipe of a string about to be
            // destroyed.
            reinterpret_cast<volatile char16_t&>(c) = 0;
        }
    }
};

}  // namespace

SaveResult LoaderLogic::Save(const std::vector<std::filesystem::path>& clientPaths,
                             const std::vector<std::filesystem::path>& rootPaths,
                             const std::function<bool()>& stop) {
    SaveResult result;
    std::u16string errorText;
    std::u16string checkText;
    std::string clientText;
    std::string rootText;
    std::string oib;
    Secrets secrets;
    m_stop = stop;
    struct ForgetStop {
        std::function<bool()>& stop;
        ~ForgetStop() { stop = {}; }
    } forgetStop{m_stop};
    auto text = [](LoaderMessage m) { return std::u16string(shell::PickText(MessageOf(m))); };
    do {
        if (!m_link.WaitForDevice(m_ui, stop)) {
            if (!Stopped()) {
                errorText = text(LoaderMessage::ObxDeviceNotConnected);
            }
            break;
        }
        m_startDevice = AttachedDeviceName(m_link);
        m_changedTo.clear();
        result.device = m_startDevice;
        if (clientPaths.empty()) {
            break;
        }
        result.started = true;
        // A store that ends before the device is touched still records what it was given; the
        // checked values replace these below.
        result.oib = shell::WideToMbyte(shell::Trim(m_ui.GetText(kIdOib), shell::kWhiteSpace));
        result.url = shell::WideToMbyte(shell::Trim(m_ui.GetText(kIdUrl), shell::kWhiteSpace));
        secrets.password = m_ui.GetText(kIdPassword);
        if (!ReadClientCertificate(clientPaths.front(), secrets.password, &clientText,
                                   &secrets.keyText, m_ui)) {
            break;
        }
        result.report.emplace();
        result.report->client = DescribeCertificate(clientText);
        if (!rootPaths.empty() && !ReadRootCertificate(rootPaths.front(), rootText, m_ui)) {
            break;
        }
        result.report->root = DescribeCertificate(rootText);
        const std::string given = result.oib;
        if (!GetOibInput(oib)) {
            result.oib = given;
            m_ui.CloseProgress();
            m_ui.ShowError(MessageOf(LoaderMessage::InvalidOib));
            break;
        }
        const std::string givenUrl = result.url;
        if (!GetUrlInput(result.url)) {
            result.url = givenUrl;
            break;
        }
        if (clientText.empty()) {
            errorText = text(LoaderMessage::ClientCertificateEmpty);
            break;
        }
        if (rootText.empty()) {
            errorText = text(LoaderMessage::RootCertificateEmpty);
            break;
        }
        result.oib = oib;
        result.report =
            CheckCertificates(clientText, rootText, rootPaths.front(), oib,
                              CheckContext{result.url, WithHosts(m_checkSettings, m_endpoints)});
        if (!ConfirmCertificateChecks(m_ui, *result.report)) {
            break;
        }
        result.ok = StoreIntoDevice(oib, {clientText, secrets.keyText, rootText}, result.url,
                                    errorText, checkText);
        result.partialLoad = m_partialLoad;
        result.loadClosed = m_loadClosed;
        result.changedTo = m_changedTo;
    } while (false);
    m_ui.CloseProgress();
    if (!result.ok && !checkText.empty()) {
        m_ui.ShowErrorText(checkText);
        result.message = checkText;
    } else if (!errorText.empty()) {
        m_ui.ShowErrorText(errorText);
        result.message = errorText;
    } else if (result.partialLoad && !m_partialSaid && !Stopped()) {
        // An unplug mid-load ends the sequence without a message of its own.
        m_ui.ShowError(DetailOf(DetailMessage::PartialLoad));
        result.message = std::u16string(shell::PickText(DetailOf(DetailMessage::PartialLoad)));
    }
    // The record keeps what went in (or was meant to), so the digests are taken either way.
    if (!clientText.empty()) {
        result.clientMd5 = Md5Hex(clientText);
        result.keyMd5 = Md5Hex(secrets.keyText);
    }
    if (!rootText.empty()) {
        result.rootMd5 = Md5Hex(rootText);
    }
    return result;
}

bool LoaderLogic::SameDeviceAsAtStart(std::u16string& errorText) {
    const std::string now = AttachedDeviceName(m_link);
    if (!shell::AnotherDevice(m_startDevice, now)) {
        return true;
    }
    m_changedTo = now;
    errorText = DeviceChangedText(m_startDevice, now);
    return false;
}

void LoaderLogic::DeviceSearch(const std::function<bool()>& stop) {
    m_link.DeviceSearch(m_ui, stop, [this] {
        // Both results are ignored, so the URL is read even when the OIB could not be.
        ReadOibFromDevice();
        ReadUrlFromDevice();
    });
}

bool LoaderLogic::ConnectionChanged() const {
    if (m_link.m_pfnTestConnection == nullptr || m_link.m_pfnRequest == nullptr) {
        return false;
    }
    return (m_link.m_pfnTestConnection() > 0) != m_link.m_bConnected;
}

bool LoaderLogic::WatchConnection() {
    if (m_link.m_pfnTestConnection == nullptr || m_link.m_pfnRequest == nullptr) {
        return false;  // no library: the status line says so for good
    }
    const bool answers = m_link.m_pfnTestConnection() > 0;
    if (answers == m_link.m_bConnected) {
        return false;
    }
    if (!answers) {
        // Save waits for it again, and this watch sees it come back.
        m_link.m_bConnected = false;
        m_ui.SetText(kIdStatus, shell::PickText(MessageOf(LoaderMessage::DeviceNotConnected)));
        return true;
    }
    const shell::ButtonHold hold(m_ui, {kIdSave, kIdAddClient, kIdAddRoot});
    m_link.m_bConnected = true;
    m_ui.SetText(kIdStatus, shell::PickText(MessageOf(LoaderMessage::DeviceConnected)));
    ReadOibFromDevice();
    ReadUrlFromDevice();
    return true;
}

}  // namespace quillmount
