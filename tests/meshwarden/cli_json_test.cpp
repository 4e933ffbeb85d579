#include "meshwarden/cli/cli_json.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "meshwarden/wifi/network_text.h"

namespace {

using namespace meshwarden;
using nlohmann::json;

// The list lines as Scan shows them, from both scan formats, and lines that are not networks.
TEST(CliJsonTest, ScanDocument) {
    const std::string commaReply =
        "SCAN:Found 1\r\n01,06,-59,04,1104,28,c0,20:4e:7f:08:df:85,my \"net\", 2\r\n";
    std::vector<std::u16string> lines = ScanListing(commaReply);
    ASSERT_EQ(lines.size(), 1u);
    lines.insert(lines.begin(),
                 {u"  Kavana Kod Mosta 11 -61   MIXED 00:1a:2b:3c:4d:5e   1104    3",
                  u"x 01 -70 WEP", u"no columns here", u"Kafić 99999999999 -1 Open m"});
    // Names from the air that are not text, or hold control bytes, are escaped, and their
    // bytes are kept.
    lines.push_back(
        ScanListing("num ssid ch rssi sec mac\r\n"
                    "01  Ka\xE8"
                    "ana 6 -60 Open 00:11:22:33:44:66\r\n"
                    "02  Esc\x1B[31mRED 1 -50 WPA2PSK 00:11:22:33:44:55\r\n")[0]);
    lines.push_back(
        ScanListing("num ssid ch rssi sec mac\r\n"
                    "02  Esc\x1B[31mRED 1 -50 WPA2PSK 00:11:22:33:44:55\r\n")[0]);
    const json doc = json::parse(ScanJson(lines, u""));
    const json expected = json::parse(R"({"networks": [
        {"ssid": "Kavana Kod Mosta", "channel": 11, "rssi": -61, "security": "MIXED",
         "mac": "00:1a:2b:3c:4d:5e",
         "line": "  Kavana Kod Mosta 11 -61   MIXED 00:1a:2b:3c:4d:5e   1104    3"},
        {"ssid": "x", "channel": 1, "rssi": -70, "security": "WEP", "mac": null,
         "line": "x 01 -70 WEP"},
        {"ssid": null, "channel": null, "rssi": null, "security": null, "mac": null,
         "line": "no columns here"},
        {"ssid": "Kafić", "channel": null, "rssi": -1, "security": "Open", "mac": "m",
         "line": "Kafić 99999999999 -1 Open m"},
        {"ssid": "my \"net\", 2", "channel": 6, "rssi": -59, "security": "WPA2PSK",
         "mac": "20:4e:7f:08:df:85", "line": null},
        {"ssid": "Ka\\xE8ana", "ssid_bytes": "4b61e8616e61", "channel": 6, "rssi": -60,
         "security": "Open", "mac": "00:11:22:33:44:66",
         "line": "Ka\\xE8ana 6 -60 Open 00:11:22:33:44:66"},
        {"ssid": "Esc\\x1B[31mRED", "ssid_bytes": "4573631b5b33316d524544", "channel": 1, "rssi": -50,
         "security": "WPA2PSK", "mac": "00:11:22:33:44:55",
         "line": "Esc\\x1B[31mRED 1 -50 WPA2PSK 00:11:22:33:44:55"}
    ], "error": null})");
    ASSERT_EQ(doc["networks"].size(), expected["networks"].size()) << doc.dump(2);
    for (std::size_t i = 0; i < doc["networks"].size(); ++i) {
        json want = expected["networks"][i];
        if (!want.contains("ssid_bytes")) {  // plain text: the hex of its UTF-8
            want["ssid_bytes"] = doc["networks"][i]["ssid_bytes"];
        }
        if (want["line"].is_null()) {
            want["line"] = doc["networks"][i]["line"];  // the 4.x line's column form
        }
        EXPECT_EQ(doc["networks"][i], want) << i;
    }
    EXPECT_TRUE(doc["error"].is_null());

    const json failed = json::parse(ScanJson({}, u"WiFi networks scan failed !"));
    EXPECT_EQ(failed, json::parse(R"({"networks": [], "error": "WiFi networks scan failed !"})"));
}

TEST(CliJsonTest, StatusDocument) {
    StatusFacts facts;
    facts.connection = u"Uređaj povezan.";
    facts.connected = true;
    facts.version = "<4.41>";
    facts.type = "RN-171";
    EXPECT_EQ(json::parse(StatusJson(facts)), json::parse(R"({"connection": "Uređaj povezan.",
        "connected": true, "version": "<4.41>", "type": "RN-171", "error": null})"));

    // Resetting leaves version and type empty, which must appear as null.
    facts = {};
    facts.connection = u"Device not connected or busy !";
    facts.error = facts.connection;
    EXPECT_EQ(json::parse(StatusJson(facts)),
              json::parse(R"({"connection": "Device not connected or busy !", "connected": false,
        "version": null, "type": null, "error": "Device not connected or busy !"})"));
}

}  // namespace
