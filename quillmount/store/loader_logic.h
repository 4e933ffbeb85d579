#pragma once
// quillmount/store/: what reaches the device. The binding to obx_interface (device_link), the
// requests and the store sequence with its read-back, the OIB, the URL and Save (LoaderLogic,
// this file), the warnings before a store, and the endpoint hosts of the settings.
//
// The certificate loader's device work, apart from any widget: requests, the store sequence with
// its read-back, the OIB, the URL and its mode, and the checks of Save. The dialog and
// quillmount-cli drive the same object through their StoreUi.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quillmount/certificates/certificate_checks.h"
#include "quillmount/detail_messages.h"
#include "quillmount/device/device_link.h"
#include "quillmount/messages.h"
#include "quillmount/store/obx_commands.h"
#include "quillmount/store/store_ui.h"

namespace quillmount {

// Default hosts of the two fiscalization endpoints; settings "ProductionHost" and "TestHost".
inline constexpr std::u16string_view kDefaultProductionHost = u"cis.porezna-uprava.hr";
inline constexpr std::u16string_view kDefaultTestHost = u"cistest.apis-it.hr";
inline constexpr int kModeProduction = 1;
inline constexpr int kModeTest = 2;

struct Endpoints {
    std::u16string productionHost{kDefaultProductionHost};
    std::u16string testHost{kDefaultTestHost};
    std::u16string ProductionUrl() const;
    std::u16string TestUrl() const;
};

// The check settings with the two endpoint hosts filled in from `endpoints`.
CheckSettings WithHosts(CheckSettings settings, const Endpoints& endpoints);

// One piece of a text as UploadText sends it.
struct UploadPiece {
    uint32_t offset;
    std::string_view line;
};
// The pieces of `text`: lines without their line ends, white space between them skipped, cut
// to 128 characters; each offset advances by the piece's length plus 2.
std::vector<UploadPiece> SplitForUpload(std::string_view text);

// The two words of a check record, split at its first comma. False when no word was read or a
// word is longer than 63 characters (then it cannot be the OIB or a digest).
bool ParseCheckRecord(std::string_view record, std::string& first, std::string& second);

// The read-back's one rule, for Save and verify alike: the record names exactly `digest`, and
// exactly `oib` unless `oib` is null (verify without --oib). `recordOib` and `recordDigest`
// receive the record's two words.
bool CheckRecordMatches(std::string_view record, std::string_view digest, const std::string* oib,
                        std::string& recordOib, std::string& recordDigest);

// Why the URL field's (trimmed) text cannot be stored, or nothing when it can; then `converted`,
// when given, receives the 8-bit text the device gets.
std::optional<DetailMessage> UrlProblem(std::u16string_view text, std::string* converted);

// What a successful Save proved the device holds, and what the service record keeps of any Save.
struct SaveResult {
    bool ok = false;
    std::string clientMd5;
    std::string keyMd5;
    std::string rootMd5;
    std::string url;
    // The load was opened and ended before its close, or its close failed: the device may hold
    // part of the new texts.
    bool partialLoad = false;
    // The close was sent and accepted (the read-back may still be missing, after a stop).
    bool loadClosed = false;
    std::string oib;
    std::optional<CertificateReport> report;  // the facts of each file read, checked once both were
    std::u16string message;                   // the error shown, if any
    bool started = false;                     // a device answered and the files were chosen
    // The device the store began in and, when another one answered before the last step, that
    // one (the row then names both); serials, or addresses of devices without one.
    std::string device;
    std::string changedTo;
};

// The texts one store loads.
struct LoadTexts {
    std::string_view client;
    std::string_view key;
    std::string_view root;
};

class LoaderLogic {
  public:
    LoaderLogic(DeviceLink& link, StoreUi& ui) : m_link(link), m_ui(ui) {}

    // --- requests
    // One request with an empty argument. `response` is emptied first and set on success.
    bool SendSimpleRequest(uint8_t command, std::string* response = nullptr);
    // One request; an argument that does not fit the 256-byte buffer fails without a request.
    bool SendRequest(uint8_t command, std::string_view argument, std::string* response);

    // --- store sequence
    bool UploadText(const std::string& oib, std::string_view text, uint8_t command);
    bool CheckDeviceSlot(uint8_t command, std::string& oib, std::string_view text,
                         std::u16string* errorText, bool nameOnly);
    // The store itself: the question before loading again, the load (open, the texts and the URL,
    // close) and the read-back. An empty client (with its key) or root is not loaded.
    bool StoreIntoDevice(const std::string& oib, const LoadTexts& texts, std::string& url,
                         std::u16string& errorText, std::u16string& checkText);

    // --- OIB
    bool GetOibInput(std::string& oib);
    bool ReadOibFromDevice();

    // --- URL and mode
    void ModeSetUp();
    void OnProductionToggle();
    bool ReadUrlFromDevice();
    bool GetUrlInput(std::string& url);
    bool LoadUrlToDevice(std::string& url);
    bool VerifyUrlInDevice(const std::string& url, std::u16string& errorText);

    // --- Save, from the device wait to the last box (the caller holds its buttons and starts
    // the progress window). `stop` (a closing dialog, Ctrl+C at the command line) ends the device
    // wait early and the store sequence at its next request boundary; a load already opened is
    // closed on the way out. A stopped Save shows nothing more.
    SaveResult Save(const std::vector<std::filesystem::path>& clientPaths,
                    const std::vector<std::filesystem::path>& rootPaths,
                    const std::function<bool()>& stop = {});

    // Between the open request and the close: a stop that can wait should wait until the close,
    // so the device is not left with half a text.
    bool LoadOpen() const { return m_loadOpen; }
    // The last store's close went out.
    bool LoadClosed() const { return m_loadClosed; }

    // The start-up search: device wait, then the OIB and URL the device holds.
    void DeviceSearch(const std::function<bool()>& stop = {});

    // Whether the driver's connection differs from the one the status line shows. The driver
    // keeps it from the USB layer's attach and detach reports, so this only reads it: cheap
    // enough for the GUI thread at every tick of a dialog's watch, without a thread of its own.
    bool ConnectionChanged() const;

    // One look at the connection, for a dialog that keeps watching it (after ConnectionChanged,
    // never while another operation runs). A device that appeared gets the start-up search's
    // reads and "Device connected."; one that went away is said in the status line. True when
    // it changed.
    bool WatchConnection();

    Endpoints m_endpoints;
    // DemoIssuerWords and ExpiryWarningDays; the hosts come from m_endpoints.
    CheckSettings m_checkSettings;

    // The default URL of the current mode. The mode button may change it while the start-up
    // search reads it, so it is kept under a lock.
    std::u16string DefaultUrl() const;
    void SetDefaultUrl(std::u16string url);

  private:
    // False, with the text in `errorText`, when another device answers now than the one the
    // Save began with.
    bool SameDeviceAsAtStart(std::u16string& errorText);
    // Whether the Save's `stop` asks to end now.
    bool Stopped() const { return m_stop && m_stop(); }
    // A failure's box; inside a load it says that the device may hold part of the texts.
    void ShowLoadError(LoaderMessage message);
    // Whether to go on when the device already holds the client or the root (the question asked).
    bool AskBeforeLoadingAgain(std::string& slotOib, const LoadTexts& texts);
    // The load's lines and its URL, between the open and the close.
    bool SendTexts(const std::string& oib, const LoadTexts& texts, std::string& url);

    std::function<bool()> m_stop;
    std::string m_startDevice;  // the Save's device, named at its start
    std::string m_changedTo;
    mutable std::mutex m_defaultUrlLock;
    std::u16string m_strDefaultUrl = Endpoints().ProductionUrl();
    DeviceLink& m_link;
    StoreUi& m_ui;
    std::size_t m_linesSent = 0;
    std::size_t m_linesTotal = 0;
    std::atomic<bool> m_loadOpen{false};  // written by the LoadSession only
    bool m_partialLoad = false;
    bool m_partialSaid = false;
    bool m_loadClosed = false;
};

}  // namespace quillmount
