/*
 * Turns a history row into a JSON object whose strings are all valid UTF-8. RowJson sends its
 * texts through Put, which stores a valid text as it is and otherwise stores the repaired form
 * from ValidUtf8, with the original bytes in hex if asked. The library's default dump throws on
 * malformed UTF-8, so a text added to the row should go through Put as well. Keys keep the order
 * in which they are inserted.
 */
#include "record/json_text.h"

#include "shell/text/encoding.h"

namespace record {

namespace {

void Put(nlohmann::ordered_json& j, const char* key, const std::string& text, bool withBytes) {
    if (IsUtf8(text)) {
        j[key] = text;
        return;
    }
    // The bytes 61 FF become "a" and U+FFFD under the key, and "61ff" under the key with "_bytes",
    // so the original can be recovered.
    j[key] = ValidUtf8(text);
    if (withBytes) {
        static constexpr char kHex[] = "0123456789abcdef";
        std::string hex;
        for (const unsigned char c : text) {
            hex.push_back(kHex[c >> 4]);
            hex.push_back(kHex[c & 0xF]);
        }
        j[std::string(key) + "_bytes"] = hex;
    }
}

}  // namespace

bool IsUtf8(const std::string& text) {
    std::string_view rest = text;
    char32_t c = 0;
    while (!rest.empty()) {
        const std::size_t length = shell::DecodeUtf8(rest, c);
        // Length 0 is how the decoder reports a malformed sequence; an empty text never gets here
        // and counts as valid.
        if (length == 0) {
            return false;
        }
        rest.remove_prefix(length);
    }
    return true;
}

std::string ValidUtf8(const std::string& text) {
    std::string out;
    std::string_view rest = text;
    char32_t c = 0;
    while (!rest.empty()) {
        std::size_t length = shell::DecodeUtf8(rest, c);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            // Steps over one byte only, so decoding resumes at the very next one and a good
            // character after a bad byte survives. Without the step the loop would not end.
            length = 1;
        } else {
            out.append(rest.substr(0, length));
        }
        rest.remove_prefix(length);
    }
    return out;
}

nlohmann::ordered_json RowJson(const ListedRow& listed, bool withBytes) {
    const ServiceRow& r = listed.row;
    nlohmann::ordered_json j;
    // Binds `withBytes` once, so that the nested objects follow the same choice as the top level.
    const auto put = [withBytes](nlohmann::ordered_json& into, const char* key,
                                 const std::string& text) { Put(into, key, text, withBytes); };
    j["id"] = r.id;
    put(j, "time", r.time);
    put(j, "program", r.program);
    put(j, "version", r.version);
    put(j, "user", r.user);
    put(j, "operation", r.operation);
    put(j, "outcome", r.outcome);
    put(j, "message", r.message);
    nlohmann::ordered_json device;
    put(device, "serial", r.deviceSerial);
    put(device, "address", r.deviceAddress);
    device["vendor_id"] = r.vendorId;
    device["product_id"] = r.productId;
    j["device"] = device;
    for (const auto& [key, cert] : {std::pair{"client", &r.client}, std::pair{"root", &r.root}}) {
        nlohmann::ordered_json c;
        put(c, "subject", cert->subject);
        put(c, "issuer", cert->issuer);
        put(c, "serial", cert->serial);
        put(c, "not_before", cert->notBefore);
        put(c, "not_after", cert->notAfter);
        put(c, "md5", cert->md5);
        j[key] = c;
    }
    put(j, "oib", r.oib);
    put(j, "url", r.url);
    put(j, "key_md5", r.keyMd5);
    nlohmann::ordered_json checks;
    put(checks, "client", r.checkClient);
    put(checks, "key", r.checkKey);
    put(checks, "root", r.checkRoot);
    j["check_records"] = checks;
    put(j, "ssid", r.ssid);
    put(j, "auth", r.auth);
    put(j, "version_before", r.versionBefore);
    put(j, "version_after", r.versionAfter);
    nlohmann::ordered_json ftp;
    put(ftp, "host", r.ftpHost);
    put(ftp, "dir", r.ftpDir);
    put(ftp, "file", r.ftpFile);
    j["ftp"] = ftp;
    // The one key that depends on the listing; the others above are written even when their text
    // is empty.
    if (listed.daysLeft) {
        j["days_left"] = *listed.daysLeft;
    }
    return j;
}

}  // namespace record
