#include "record/shared/shared_columns.h"

#include <array>
#include <cstdlib>

namespace record::shared {

namespace {

struct TextColumn {
    const char* name;
    std::string ServiceRow::*field;
    std::string CertificateColumns::*certField = nullptr;
    CertificateColumns ServiceRow::*cert = nullptr;
};

const std::string& Field(const ServiceRow& row, const TextColumn& c) {
    return c.cert != nullptr ? row.*(c.cert).*(c.certField) : row.*(c.field);
}
std::string& Field(ServiceRow& row, const TextColumn& c) {
    return c.cert != nullptr ? row.*(c.cert).*(c.certField) : row.*(c.field);
}

using R = ServiceRow;
using C = CertificateColumns;

// The local file's text columns under the same names.
const std::array<TextColumn, 34> kTexts = {{
    {"time", &R::time},
    {"program", &R::program},
    {"version", &R::version},
    {"os_user", &R::user},
    {"operation", &R::operation},
    {"outcome", &R::outcome},
    {"message", &R::message},
    {"device_serial", &R::deviceSerial},
    {"device_address", &R::deviceAddress},
    {"oib", &R::oib},
    {"url", &R::url},
    {"client_subject", nullptr, &C::subject, &R::client},
    {"client_issuer", nullptr, &C::issuer, &R::client},
    {"client_serial", nullptr, &C::serial, &R::client},
    {"client_not_before", nullptr, &C::notBefore, &R::client},
    {"client_not_after", nullptr, &C::notAfter, &R::client},
    {"client_md5", nullptr, &C::md5, &R::client},
    {"key_md5", &R::keyMd5},
    {"root_subject", nullptr, &C::subject, &R::root},
    {"root_issuer", nullptr, &C::issuer, &R::root},
    {"root_serial", nullptr, &C::serial, &R::root},
    {"root_not_before", nullptr, &C::notBefore, &R::root},
    {"root_not_after", nullptr, &C::notAfter, &R::root},
    {"root_md5", nullptr, &C::md5, &R::root},
    {"check_client", &R::checkClient},
    {"check_key", &R::checkKey},
    {"check_root", &R::checkRoot},
    {"ssid", &R::ssid},
    {"auth", &R::auth},
    {"version_before", &R::versionBefore},
    {"version_after", &R::versionAfter},
    {"ftp_host", &R::ftpHost},
    {"ftp_dir", &R::ftpDir},
    {"ftp_file", &R::ftpFile},
}};

std::string Joined(const char* alias, const char* first) {
    const std::string prefix = alias != nullptr && alias[0] != '\0' ? std::string(alias) + "." : "";
    std::string list = first;
    for (const TextColumn& c : kTexts) {
        list += ", " + prefix + c.name;
    }
    return list;
}

std::string Text(const PGresult* result, int row, int column) {
    return PQgetisnull(result, row, column) ? std::string() : PQgetvalue(result, row, column);
}

}  // namespace

const std::vector<std::string>& SentColumns() {
    static const std::vector<std::string> columns = [] {
        std::vector<std::string> names = {"uid", "host", "vendor_id", "product_id"};
        for (const TextColumn& c : kTexts) {
            names.emplace_back(c.name);
        }
        return names;
    }();
    return columns;
}

void AppendSentValues(const ServiceRow& row, const std::string& host,
                      std::vector<std::string>& values) {
    values.push_back(row.uid);
    values.push_back(host);
    values.push_back(std::to_string(row.vendorId));
    values.push_back(std::to_string(row.productId));
    for (const TextColumn& c : kTexts) {
        values.push_back(Field(row, c));
    }
}

const std::vector<ServerColumn>& ServerTable() {
    static const std::vector<ServerColumn> table = [] {
        std::vector<ServerColumn> columns = {
            {"id", "bigint"},    {"uid", "uuid"},  {"received_at", "timestamp with time zone"},
            {"sent_by", "text"}, {"host", "text"},
        };
        for (const TextColumn& c : kTexts) {
            columns.push_back({c.name, "text"});
            if (std::string(c.name) == "device_address") {
                columns.push_back({"vendor_id", "integer"});
                columns.push_back({"product_id", "integer"});
            }
        }
        columns.push_back({"device_key", "text"});
        return columns;
    }();
    return table;
}

std::string LocalSelectList() {
    return Joined(nullptr, "id, uid, vendor_id, product_id");
}

ServiceRow LocalRow(sqlite3_stmt* st) {
    auto text = [st](int i) {
        const unsigned char* t = sqlite3_column_text(st, i);
        return t != nullptr ? std::string(reinterpret_cast<const char*>(t)) : std::string();
    };
    ServiceRow row;
    row.id = sqlite3_column_int64(st, 0);
    row.uid = text(1);
    row.vendorId = static_cast<uint16_t>(sqlite3_column_int(st, 2));
    row.productId = static_cast<uint16_t>(sqlite3_column_int(st, 3));
    for (std::size_t i = 0; i < kTexts.size(); ++i) {
        Field(row, kTexts[i]) = text(static_cast<int>(i) + 4);
    }
    return row;
}

std::string ServerSelectList(const char* alias) {
    const std::string a = alias != nullptr && alias[0] != '\0' ? std::string(alias) + "." : "";
    return Joined(
        alias,
        (a + "id, " + a + "uid, " + a + "vendor_id, " + a + "product_id, " + a + "host").c_str());
}

ServiceRow ServerRow(const PGresult* result, int index) {
    ServiceRow row;
    row.id = std::strtoll(PQgetvalue(result, index, 0), nullptr, 10);
    row.uid = Text(result, index, 1);
    row.vendorId = static_cast<uint16_t>(std::strtoul(PQgetvalue(result, index, 2), nullptr, 10));
    row.productId = static_cast<uint16_t>(std::strtoul(PQgetvalue(result, index, 3), nullptr, 10));
    const std::string host = Text(result, index, 4);
    for (std::size_t i = 0; i < kTexts.size(); ++i) {
        Field(row, kTexts[i]) = Text(result, index, static_cast<int>(i) + 5);
    }
    if (!host.empty()) {
        row.user += "@" + host;
    }
    return row;
}

}  // namespace record::shared
