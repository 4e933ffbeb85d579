#pragma once
// One row of the service record: what one operation did to which device. Every text is UTF-8;
// times are UTC in ISO 8601 ("2027-01-02T10:56:29Z"). Never a secret: no password, passphrase,
// key or private-key text has a field here.

#include <cstdint>
#include <string>

namespace record {

struct CertificateColumns {
    std::string subject;
    std::string issuer;
    std::string serial;
    std::string notBefore;
    std::string notAfter;
    std::string md5;  // of the text stored
};

struct ServiceRow {
    int64_t id = 0;  // given by the database
    std::string time;
    std::string program;
    std::string version;
    std::string user;
    std::string operation;  // one of the kOperation* words
    std::string outcome;    // one of the kOutcome* words
    std::string message;    // what was shown at the end

    std::string deviceSerial;
    std::string deviceAddress;
    uint16_t vendorId = 0;
    uint16_t productId = 0;

    // The certificate loader.
    std::string oib;
    std::string url;
    CertificateColumns client;
    CertificateColumns root;
    std::string keyMd5;
    std::string checkClient;  // the device's three check records, as read back
    std::string checkKey;
    std::string checkRoot;

    // The WiFi side.
    std::string ssid;
    std::string auth;
    std::string versionBefore;
    std::string versionAfter;
    std::string ftpHost;
    std::string ftpDir;
    std::string ftpFile;

    // The serial string when the device has one, its address otherwise.
    const std::string& Device() const {
        return deviceSerial.empty() ? deviceAddress : deviceSerial;
    }
};

inline constexpr const char* kOperationStore = "store";
inline constexpr const char* kOperationVerify = "verify";
inline constexpr const char* kOperationWifiSave = "wifi-save";
inline constexpr const char* kOperationWifiTest = "wifi-test";
inline constexpr const char* kOperationFirmwareUpdate = "firmware-update";

inline constexpr const char* kOutcomeOk = "ok";
inline constexpr const char* kOutcomeFailed = "failed";
inline constexpr const char* kOutcomeInterrupted =
    "interrupted";  // rows written before the two below
// A store whose load was finished and closed, the read-back skipped.
inline constexpr const char* kOutcomeUnverified = "unverified";
// A store whose load ended before its close: the device may hold part of the new texts.
inline constexpr const char* kOutcomePartial = "partial";

// The outcome of an operation that ended: a failure that a stop or a signal caused is
// "interrupted".
inline const char* OutcomeOf(bool ok, bool interrupted) {
    return ok ? kOutcomeOk : interrupted ? kOutcomeInterrupted : kOutcomeFailed;
}

}  // namespace record
