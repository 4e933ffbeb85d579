#include "record/history_output.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>

namespace record {

namespace {

struct Column {
    const char* name;
    std::string (*value)(const ServiceRow&);
};

// What the table shows; JSON and CSV carry every column.
const Column kTableColumns[] = {
    {"time", [](const ServiceRow& r) { return r.time; }},
    {"program", [](const ServiceRow& r) { return r.program; }},
    {"user", [](const ServiceRow& r) { return r.user; }},
    {"operation", [](const ServiceRow& r) { return r.operation; }},
    {"outcome", [](const ServiceRow& r) { return r.outcome; }},
    {"device", [](const ServiceRow& r) { return r.Device(); }},
    {"what",
     [](const ServiceRow& r) {
         if (!r.oib.empty() || !r.client.subject.empty()) {
             return "OIB " + r.oib + ", " + r.client.subject + " until " + r.client.notAfter;
         }
         return r.ssid.empty() ? std::string() : "SSID " + r.ssid + " " + r.auth;
     }},
    {"message", [](const ServiceRow& r) { return r.message; }},
};

nlohmann::ordered_json Json(const ServiceRow& r) {
    nlohmann::ordered_json j;
    j["id"] = r.id;
    j["time"] = r.time;
    j["program"] = r.program;
    j["version"] = r.version;
    j["user"] = r.user;
    j["operation"] = r.operation;
    j["outcome"] = r.outcome;
    j["message"] = r.message;
    j["device"] = {{"serial", r.deviceSerial},
                   {"address", r.deviceAddress},
                   {"vendor_id", r.vendorId},
                   {"product_id", r.productId}};
    for (const auto& [key, cert] : {std::pair{"client", &r.client}, std::pair{"root", &r.root}}) {
        j[key] = {{"subject", cert->subject},    {"issuer", cert->issuer},
                  {"serial", cert->serial},      {"not_before", cert->notBefore},
                  {"not_after", cert->notAfter}, {"md5", cert->md5}};
    }
    j["oib"] = r.oib;
    j["url"] = r.url;
    j["key_md5"] = r.keyMd5;
    j["check_records"] = {{"client", r.checkClient}, {"key", r.checkKey}, {"root", r.checkRoot}};
    j["ssid"] = r.ssid;
    j["auth"] = r.auth;
    j["version_before"] = r.versionBefore;
    j["version_after"] = r.versionAfter;
    j["ftp"] = {{"host", r.ftpHost}, {"dir", r.ftpDir}, {"file", r.ftpFile}};
    return j;
}

// Control characters as \xNN: a row's texts came from files and devices.
std::string Visible(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof(hex), "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string CsvField(const std::string& text) {
    // A spreadsheet runs a cell that starts as a formula does. SSIDs and certificate names come
    // from outside, so such a cell is kept as text, behind an apostrophe.
    const bool formulaLike =
        !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos;
    const std::string cell = formulaLike ? "'" + text : text;
    if (cell.find_first_of(",\"\r\n") == std::string::npos) {
        return cell;
    }
    std::string out = "\"";
    for (char c : cell) {
        out += c;
        if (c == '"') {
            out += '"';
        }
    }
    return out + "\"";
}

void CsvLine(std::ostream& out, const std::vector<std::string>& fields) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        out << (i ? "," : "") << CsvField(fields[i]);
    }
    out << "\r\n";
}

std::vector<std::string> Flatten(const nlohmann::ordered_json& j, const std::string& prefix,
                                 std::vector<std::string>* names) {
    std::vector<std::string> values;
    for (const auto& [key, value] : j.items()) {
        const std::string name = prefix.empty() ? key : prefix + "_" + key;
        if (value.is_object()) {
            auto inner = Flatten(value, name, names);
            values.insert(values.end(), inner.begin(), inner.end());
        } else {
            if (names != nullptr) {
                names->push_back(name);
            }
            values.push_back(value.is_string() ? value.get<std::string>() : value.dump());
        }
    }
    return values;
}

}  // namespace

void PrintHistory(std::ostream& out, const std::vector<ServiceRow>& rows,
                  const std::vector<long>& daysLeft, HistoryFormat format) {
    const bool withDays = !daysLeft.empty() && daysLeft.size() == rows.size();
    if (format == HistoryFormat::Json) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            auto j = Json(rows[i]);
            if (withDays) {
                j["days_left"] = daysLeft[i];
            }
            list.push_back(std::move(j));
        }
        out << nlohmann::ordered_json{{"rows", list}}.dump(2) << "\n";
        return;
    }
    if (format == HistoryFormat::Csv) {
        std::vector<std::string> names;
        Flatten(Json(ServiceRow{}), "", &names);
        if (withDays) {
            names.push_back("days_left");
        }
        CsvLine(out, names);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            auto values = Flatten(Json(rows[i]), "", nullptr);
            if (withDays) {
                values.push_back(std::to_string(daysLeft[i]));
            }
            CsvLine(out, values);
        }
        return;
    }
    std::vector<std::vector<std::string>> cells;
    std::vector<std::string> header;
    for (const Column& c : kTableColumns) {
        header.push_back(c.name);
    }
    if (withDays) {
        header.insert(header.begin() + 6, "days left");
    }
    cells.push_back(header);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        std::vector<std::string> line;
        for (const Column& c : kTableColumns) {
            line.push_back(Visible(c.value(rows[i])));
        }
        if (withDays) {
            line.insert(line.begin() + 6, std::to_string(daysLeft[i]));
        }
        cells.push_back(std::move(line));
    }
    std::vector<std::size_t> widths(header.size(), 0);
    for (const auto& line : cells) {
        for (std::size_t i = 0; i < line.size(); ++i) {
            widths[i] = std::max(widths[i], line[i].size());
        }
    }
    for (const auto& line : cells) {
        std::string text;
        for (std::size_t i = 0; i < line.size(); ++i) {
            text += line[i];
            if (i + 1 < line.size()) {
                text += std::string(widths[i] - line[i].size() + 2, ' ');
            }
        }
        out << text << "\n";
    }
}

}  // namespace record
