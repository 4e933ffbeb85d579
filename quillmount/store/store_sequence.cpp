#include <algorithm>
#include <cstdio>

#include "quillmount/certificates/md5_hex.h"
#include "quillmount/detail_messages.h"
#include "quillmount/messages.h"
#include "quillmount/store/load_session.h"
#include "quillmount/store/loader_logic.h"
#include "shell/text/encoding.h"

namespace quillmount {
namespace {

// Longest word accepted from a check record: 63 characters pass, 64 make the record unreadable.
constexpr std::size_t kMaxRecordWord = 63;

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// The first `count` whitespace-delimited words of `text`.
std::vector<std::string_view> Words(std::string_view text, std::size_t count) {
    // The views point into the caller's text, which must outlive them. Fewer than `count` come
    // back when the text runs out: " a  b" with a count of 3 gives "a" and "b".
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (words.size() < count) {
        while (i < text.size() && IsSpace(text[i])) {
            ++i;
        }
        if (i == text.size()) {
            break;
        }
        const std::size_t start = i;
        while (i < text.size() && !IsSpace(text[i])) {
            ++i;
        }
        words.push_back(text.substr(start, i - start));
    }
    return words;
}

// Takes the record by value because the first comma is overwritten, so that it separates words
// just as ParseCheckRecord reads it.
bool HasOverlongWord(std::string record) {
    if (const std::size_t comma = record.find(','); comma != std::string::npos) {
        record[comma] = ' ';
    }
    // A text cannot hold more words than characters, so this count lets every word through.
    const std::vector<std::string_view> words = Words(record, record.size());
    return std::any_of(words.begin(), words.end(),
                       [](std::string_view w) { return w.size() > kMaxRecordWord; });
}

std::u16string Text(LoaderMessage message) {
    return std::u16string(shell::PickText(MessageOf(message)));
}

}  // namespace

void LoaderLogic::ShowLoadError(LoaderMessage message) {
    if (m_loadOpen) {
        m_ui.ShowErrorDetail(MessageOf(message), DetailOf(DetailMessage::PartialLoad));
        m_partialSaid = true;
    } else {
        m_ui.ShowError(MessageOf(message));
    }
}

// Cuts a text into the pieces that are sent one per request. Blank lines and leading white space
// yield nothing, and a NUL ends the text. The pieces are views into `text`, so the caller keeps it
// alive while using them.
std::vector<UploadPiece> SplitForUpload(std::string_view text) {
    std::vector<UploadPiece> pieces;
    uint32_t offset = 0;
    std::size_t i = 0;
    for (;;) {
        while (i < text.size() && text[i] != '\0' && IsSpace(text[i])) {
            ++i;
        }
        if (i == text.size() || text[i] == '\0') {
            return pieces;
        }
        std::size_t end = i;
        // A line longer than kMaxLinePiece is cut here, and the next pass takes up its remainder
        // as a piece of its own.
        while (end < text.size() && end - i < kMaxLinePiece && text[end] != '\0' &&
               text[end] != '\r' && text[end] != '\n') {
            ++end;
        }
        pieces.push_back({offset, text.substr(i, end - i)});
        // Each piece counts two more than its length, whichever line break the source had, and
        // skipped white space counts nothing: "AB\nCDE" gives "AB" at 0 and "CDE" at 4.
        offset += uint32_t(end - i + 2);
        i = end;
    }
}

// Splits "first,second" and returns true if at least one word is not empty. Both outputs are
// cleared first, so they stay empty when a word is too long.
bool ParseCheckRecord(std::string_view record, std::string& first, std::string& second) {
    first.clear();
    second.clear();
    const std::size_t comma = record.find(',');
    // The words are views into this copy, so it has to live until they are copied out below.
    std::string split(record);
    std::vector<std::string_view> words;
    // Without a comma just the first word counts, and `second` stays empty.
    if (comma == std::string_view::npos) {
        words = Words(split, 1);
    } else if (comma == 0) {
        // For ",abc" the empty word put in front keeps "abc" in second place. A lone "," leaves
        // that empty word alone, and the result is false.
        words = Words(std::string_view(split).substr(1), 1);
        words.insert(words.begin(), std::string_view());  // no first word, only the second
    } else {
        // The comma becomes a line break: the record then reads as two words.
        split[comma] = '\n';
        words = Words(split, 2);
    }
    bool obtained = false;
    for (std::string_view word : words) {
        if (word.size() > kMaxRecordWord) {
            return false;
        }
        obtained = obtained || !word.empty();
    }
    if (!words.empty()) {
        first = std::string(words[0]);
    }
    if (words.size() > 1) {
        second = std::string(words[1]);
    }
    return obtained;
}

bool CheckRecordMatches(std::string_view record, std::string_view digest, const std::string* oib,
                        std::string& recordOib, std::string& recordDigest) {
    return ParseCheckRecord(record, recordOib, recordDigest) && recordDigest == digest &&
           (oib == nullptr || recordOib == *oib);
}

bool LoaderLogic::UploadText(const std::string& oib, std::string_view text, uint8_t command) {
    const std::vector<UploadPiece> pieces = SplitForUpload(text);
    for (const UploadPiece& piece : pieces) {
        if (Stopped()) {
            return false;
        }
        char argument[kArgumentBytes];
        const int length =
            std::snprintf(argument, sizeof(argument), "%s,%u,%.*s", oib.c_str(),
                          unsigned(piece.offset), int(piece.line.size()), piece.line.data());
        // An argument that does not fit is refused here, never sent cut.
        const bool fits = length > 0 && std::size_t(length) < sizeof(argument);
        if (!fits ||
            !SendRequest(command, std::string_view(argument, std::size_t(length)), nullptr)) {
            ShowLoadError(LoaderMessage::LoadCertificateFailed);
            return false;
        }
        m_ui.LinesSent(++m_linesSent, m_linesTotal);
    }
    return !pieces.empty();
}

bool LoaderLogic::CheckDeviceSlot(uint8_t command, std::string& oib, std::string_view text,
                                  std::u16string* errorText, bool nameOnly) {
    if (!m_link.m_bConnected) {
        return false;
    }
    std::string response;
    if (!SendSimpleRequest(command, &response)) {
        if (errorText != nullptr) {
            *errorText = Text(LoaderMessage::CertificateReadFailed);
        }
        return false;
    }
    std::string first;
    std::string second;
    if (nameOnly) {
        const bool read = ParseCheckRecord(response, first, second);
        oib = first;
        // A blank record still counts as read; one with a word too long for an OIB does not.
        return read || !HasOverlongWord(response);
    }
    const std::string digest = Md5Hex(text);
    if (CheckRecordMatches(response, digest, &oib, first, second)) {
        return true;
    }
    if (errorText != nullptr) {
        char head[96];
        std::snprintf(head, sizeof(head), "%s cmd 0x%X !\n\n",
                      shell::WideToMbyte(Text(LoaderMessage::CertificateCheckFailed)).c_str(),
                      unsigned(command));
        const std::string detail = " >>  " + response + "\n <<  " + oib + "," + digest;
        *errorText = shell::MbyteToWide(head) + shell::MbyteToWide(detail);
    }
    return false;
}

bool LoaderLogic::SendTexts(const std::string& oib, const LoadTexts& texts, std::string& url) {
    if (!texts.client.empty() &&
        (!m_link.m_bConnected || !UploadText(oib, texts.client, CMD_LOAD_CLIENT_CERT) ||
         !UploadText(oib, texts.key, CMD_LOAD_CLIENT_KEY))) {
        return false;
    }
    if (!texts.root.empty() &&
        (!m_link.m_bConnected || !UploadText(oib, texts.root, CMD_LOAD_ROOT_CERT))) {
        return false;
    }
    return !Stopped() && m_link.m_bConnected && LoadUrlToDevice(url);
}

bool LoaderLogic::AskBeforeLoadingAgain(std::string& slotOib, const LoadTexts& texts) {
    if (!texts.client.empty() &&
        CheckDeviceSlot(CMD_CHECK_CLIENT_CERT, slotOib, texts.client, nullptr, false) &&
        CheckDeviceSlot(CMD_CHECK_CLIENT_KEY, slotOib, texts.key, nullptr, false)) {
        m_ui.CloseProgress();
        if (!m_ui.AskOkCancel(MessageOf(LoaderMessage::ClientAlreadyLoaded),
                              MessageOf(LoaderMessage::LoadClientCaption))) {
            return false;
        }
        m_ui.ReopenProgress();
        return true;
    }
    if (!texts.root.empty() && !Stopped() &&
        CheckDeviceSlot(CMD_CHECK_ROOT_CERT, slotOib, texts.root, nullptr, false)) {
        m_ui.CloseProgress();
        if (!m_ui.AskOkCancel(MessageOf(LoaderMessage::RootAlreadyLoaded),
                              MessageOf(LoaderMessage::LoadRootCaption))) {
            return false;
        }
        m_ui.ReopenProgress();
    }
    return true;
}

bool LoaderLogic::StoreIntoDevice(const std::string& oib, const LoadTexts& texts, std::string& url,
                                  std::u16string& errorText, std::u16string& checkText) {
    m_linesSent = 0;
    m_partialLoad = false;
    m_partialSaid = false;
    m_loadClosed = false;
    m_linesTotal = SplitForUpload(texts.client).size() + SplitForUpload(texts.key).size() +
                   SplitForUpload(texts.root).size();
    std::string slotOib = oib;
    if (Stopped() || !AskBeforeLoadingAgain(slotOib, texts) || Stopped()) {
        return false;
    }
    const auto partial = [this, &errorText](LoaderMessage message) {
        m_partialLoad = true;
        m_partialSaid = true;
        errorText = WithDetail(MessageOf(message), DetailOf(DetailMessage::PartialLoad));
        return false;
    };
    LoadSession load([this](uint8_t command) { return SendSimpleRequest(command); }, m_loadOpen);
    if (!load.Open()) {
        // The device may have taken the open and lost only its answer.
        return partial(LoaderMessage::OpenLoadFailed);
    }
    if (!SendTexts(oib, texts, url)) {
        // A failed step leaves the load open, as it always has. A stop is no failure of the
        // device: the load is closed, so the device does not wait for lines that never come.
        m_partialLoad = true;
        if (Stopped()) {
            load.Close();
        } else {
            load.Abandon();
        }
        return false;
    }
    // The close makes the load count, so it goes only to the device the store began in.
    if (!SameDeviceAsAtStart(errorText)) {
        load.Abandon();
        m_partialLoad = true;
        m_partialSaid = true;
        return false;
    }
    if (!load.Close()) {
        return partial(LoaderMessage::CloseLoadFailed);
    }
    m_loadClosed = true;
    if (Stopped()) {
        return false;
    }
    if (!texts.client.empty() &&
        (!CheckDeviceSlot(CMD_CHECK_CLIENT_CERT, slotOib, texts.client, &checkText, false) ||
         !CheckDeviceSlot(CMD_CHECK_CLIENT_KEY, slotOib, texts.key, &checkText, false))) {
        return false;
    }
    if (!texts.root.empty() && (Stopped() || !CheckDeviceSlot(CMD_CHECK_ROOT_CERT, slotOib,
                                                              texts.root, &checkText, false))) {
        return false;
    }
    return !Stopped() && VerifyUrlInDevice(url, errorText);
}

}  // namespace quillmount
