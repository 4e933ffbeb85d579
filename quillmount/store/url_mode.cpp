/*
 * Switches the dialog between the production and test service URLs, checks the URL typed there and
 * moves it to and from the device. The saved mode decides the default URL, which fills the field
 * when the device cannot be read or holds no URL. For a save, GetUrlInput trims, checks and
 * converts the field, LoadUrlToDevice sends the result and VerifyUrlInDevice reads it back. The
 * three work on the same string in that order, since the last compares the device's answer with
 * what the second sent.
 */
#include <algorithm>
#include <cstdio>
#include <optional>

#include "quillmount/detail_messages.h"
#include "quillmount/messages.h"
#include "quillmount/store/loader_logic.h"
#include "shell/text/encoding.h"
#include "shell/text/trim.h"

namespace quillmount {
namespace {

constexpr const char* kModeSetting = "DefaultUrlMode";
constexpr std::u16string_view kScheme = u"https://";

// Folds only A to Z, so 'H' (72) equals 'h' (104), while a letter outside ASCII must match
// exactly. The language and locale play no part.
bool EqualsIgnoringCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

// The interface language's 8-bit code page stands in for the thread's ANSI code page.
unsigned AnsiCodePage() {
    // The choice decides which letters a URL may hold: "č" exists in 1250 but not in 1252, so
    // UrlProblem accepts it under Croatian and answers UrlCodePage under any other language.
    return g_wLanguage == shell::kLanguageCroatian ? 1250 : 1252;
}

}  // namespace

// OnProductionToggle recognises an untouched default by comparing the field with this text, so a
// changed port or path also changes which field contents a mode switch replaces.
std::u16string Endpoints::ProductionUrl() const {
    return std::u16string(kScheme) + productionHost + u":8449/FiskalizacijaService";
}

std::u16string Endpoints::TestUrl() const {
    return std::u16string(kScheme) + testHost + u":8449/FiskalizacijaServiceTest";
}

// Returns a copy made under the lock, so the caller holds no reference into a string that
// SetDefaultUrl may replace meanwhile.
std::u16string LoaderLogic::DefaultUrl() const {
    std::lock_guard lock(m_defaultUrlLock);
    return m_strDefaultUrl;
}

void LoaderLogic::SetDefaultUrl(std::u16string url) {
    std::lock_guard lock(m_defaultUrlLock);
    m_strDefaultUrl = std::move(url);
}

void LoaderLogic::ModeSetUp() {
    const int mode = m_ui.GetProfileInt(kModeSetting, 0);
    if (mode == kModeTest) {
        SetDefaultUrl(m_endpoints.TestUrl());
        m_ui.SetText(kIdModeButton, shell::PickText(MessageOf(LoaderMessage::ModeTest)));
        m_ui.SetChecked(kIdModeButton, true);
        return;
    }
    // A missing or unknown setting falls back to production and is written back, so the next start
    // reads a valid mode.
    if (mode != kModeProduction) {
        m_ui.WriteProfileInt(kModeSetting, kModeProduction);
    }
    SetDefaultUrl(m_endpoints.ProductionUrl());
    m_ui.SetText(kIdModeButton, shell::PickText(MessageOf(LoaderMessage::ModeProduction)));
    m_ui.SetChecked(kIdModeButton, false);
}

// Follows the button's state and replaces the field only when it holds the other mode's URL or
// nothing; a URL typed by hand survives the switch. The field is read once, before any SetText, so
// the later checks see what the user had.
void LoaderLogic::OnProductionToggle() {
    const std::u16string field = m_ui.GetText(kIdUrl);
    int mode = kModeProduction;
    if (m_ui.IsChecked(kIdModeButton)) {
        SetDefaultUrl(m_endpoints.TestUrl());
        if (EqualsIgnoringCase(field, m_endpoints.ProductionUrl())) {
            m_ui.SetText(kIdUrl, DefaultUrl());
        }
        m_ui.SetText(kIdModeButton, shell::PickText(MessageOf(LoaderMessage::ModeTest)));
        mode = kModeTest;
    } else {
        SetDefaultUrl(m_endpoints.ProductionUrl());
        if (EqualsIgnoringCase(field, m_endpoints.TestUrl())) {
            m_ui.SetText(kIdUrl, DefaultUrl());
        }
        m_ui.SetText(kIdModeButton, shell::PickText(MessageOf(LoaderMessage::ModeProduction)));
    }
    // A field left empty (no device at start-up) gets the mode's URL, as a device's empty URL does.
    if (shell::Trim(field, shell::kWhiteSpace).empty()) {
        m_ui.SetText(kIdUrl, DefaultUrl());
    }
    m_ui.WriteProfileInt(kModeSetting, mode);
    m_ui.SetFocus(kIdUrl);
}

// Fills the field in every case. False means the device gave no usable answer and the default is
// shown; an empty URL read from the device also shows the default but counts as a successful read.
bool LoaderLogic::ReadUrlFromDevice() {
    std::string response;
    if (!m_link.m_bConnected || !SendSimpleRequest(CMD_READ_URL, &response)) {
        m_ui.SetText(kIdUrl, DefaultUrl());
        return false;
    }
    const std::string url(shell::Trim(shell::Trim(response, shell::kWhiteSpace), shell::kTrimSet));
    for (unsigned char c : url) {
        // Only 0x20 to 0x7E pass. One byte outside that range discards the whole answer instead of
        // showing a partly readable URL.
        if (c < 0x20 || c >= 0x7F) {
            m_ui.SetText(kIdUrl, DefaultUrl());
            return false;
        }
    }
    m_ui.SetText(kIdUrl, url.empty() ? DefaultUrl() : shell::MbyteToWide(url));
    return true;
}

// Returns the first problem found, or nothing when the text may be sent. `converted` is written
// only on success and may be null when the caller wants just the check.
std::optional<DetailMessage> UrlProblem(std::u16string_view text, std::string* converted) {
    if (text.size() <= kScheme.size() ||
        !EqualsIgnoringCase(text.substr(0, kScheme.size()), kScheme)) {
        return DetailMessage::UrlNotHttps;
    }
    // GetUrlInput has already trimmed the ends, so a blank found for it lies inside the URL. A tab
    // inside is reported by the control check below.
    if (text.find(u' ') != std::u16string_view::npos) {
        return DetailMessage::UrlHasBlank;
    }
    // ESC or CR would reach the device, and every later read of the URL would refuse it.
    if (std::any_of(text.begin(), text.end(),
                    [](char16_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); })) {
        return DetailMessage::UrlHasControl;
    }
    // A character the code page lacks would be stored as another one, and the read-back,
    // compared with the converted text, would still prove it.
    std::optional<std::string> bytes = shell::WideToMbyteExact(text, AnsiCodePage());
    if (!bytes) {
        return DetailMessage::UrlCodePage;
    }
    // Longer would not fit the device's one URL request; refused, never cut.
    if (bytes->size() > kMaxUrlBytes) {
        // The limit counts converted bytes, not UTF-16 units, because the bytes are what the
        // request carries.
        return DetailMessage::UrlTooLong;
    }
    if (converted != nullptr) {
        *converted = std::move(*bytes);
    }
    return std::nullopt;
}

// On failure `url` stays empty, as it is cleared first and UrlProblem fills it only on success.
// The trimmed text goes back into the field, so the user sees what is being checked.
bool LoaderLogic::GetUrlInput(std::string& url) {
    url.clear();
    const std::u16string text(shell::Trim(m_ui.GetText(kIdUrl), shell::kWhiteSpace));
    if (!text.empty()) {
        m_ui.SetText(kIdUrl, text);
    }
    if (const std::optional<DetailMessage> problem = UrlProblem(text, &url)) {
        m_ui.ShowErrorDetail(MessageOf(LoaderMessage::InvalidUrl), DetailOf(*problem));
        return false;
    }
    return true;
}

// Trims `url` in place, so the caller then holds exactly the bytes that were sent and can pass
// them to VerifyUrlInDevice.
bool LoaderLogic::LoadUrlToDevice(std::string& url) {
    url = std::string(shell::Trim(url, shell::kWhiteSpace));
    if (url.empty()) {
        ShowLoadError(LoaderMessage::EmptyUrl);
        return false;
    }
    char argument[kUrlArgumentBytes];
    const int length = std::snprintf(argument, sizeof(argument), "%d,%s", 0, url.c_str());
    // snprintf returns the length the whole text needs, without the final null. A result equal to
    // the buffer size already means a cut text, hence the strict comparison; a cut URL is never
    // sent.
    const bool fits = length > 0 && std::size_t(length) < sizeof(argument);
    if (!fits ||
        !SendRequest(CMD_LOAD_URL, std::string_view(argument, std::size_t(length)), nullptr)) {
        ShowLoadError(LoaderMessage::UrlLoadFailed);
        return false;
    }
    return true;
}

// The two failures reach the user differently: an unreadable URL is shown here and leaves
// `errorText` alone, while a mismatch only fills `errorText` for the caller to show. The
// comparison is exact, including case, and an empty `url` skips it.
bool LoaderLogic::VerifyUrlInDevice(const std::string& url, std::u16string& errorText) {
    std::string readBack;
    if (!m_link.m_bConnected || !SendSimpleRequest(CMD_READ_URL, &readBack)) {
        // The URL went in with its request; only the proof is missing, so it is no failed save.
        m_ui.ShowError(MessageOf(LoaderMessage::UrlReadFailed));
        return false;
    }
    readBack = std::string(shell::Trim(readBack, shell::kWhiteSpace));
    if (!url.empty() && readBack != url) {
        errorText = shell::PickText(MessageOf(LoaderMessage::UrlSaveFailed));
        return false;
    }
    return true;
}

// Works on its own copy of the settings and replaces just the two hosts, converted to narrow text.
CheckSettings WithHosts(CheckSettings settings, const Endpoints& endpoints) {
    settings.productionHost = shell::WideToMbyte(endpoints.productionHost);
    settings.testHost = shell::WideToMbyte(endpoints.testHost);
    return settings;
}

}  // namespace quillmount
