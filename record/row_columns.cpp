/*
 * Maps a ServiceRow to and from the columns of the operations table. kTextColumns drives all four
 * functions: SelectList and ReadRow must agree on one order, InsertSql and BindRow on another, and
 * both start with the numeric columns and go on with this list. A statement passed to ReadRow has
 * to select SelectList() first, and one passed to BindRow has to come from InsertSql().
 */
#include "record/row_columns.h"

#include <array>

namespace record {

namespace {

// The text columns in one list, so the insert, the select and the row struct cannot drift apart.
struct TextColumn {
    const char* name;
    // Used when `cert` is null; otherwise `cert` picks the certificate in the row and `certField`
    // the text inside it.
    std::string ServiceRow::*field;
    std::string CertificateColumns::*certField = nullptr;
    CertificateColumns ServiceRow::*cert = nullptr;
};

// One overload for ReadRow to write through and a const one for BindRow to read through.
std::string& Field(ServiceRow& row, const TextColumn& c) {
    return c.cert != nullptr ? row.*(c.cert).*(c.certField) : row.*(c.field);
}
const std::string& Field(const ServiceRow& row, const TextColumn& c) {
    return c.cert != nullptr ? row.*(c.cert).*(c.certField) : row.*(c.field);
}

#define ROW(name, member)         \
    TextColumn {                  \
        name, &ServiceRow::member \
    }
#define CERT(name, which, member)                                      \
    TextColumn {                                                       \
        name, nullptr, &CertificateColumns::member, &ServiceRow::which \
    }

// Reordering entries is harmless to the row, since names and positions move together. A new entry
// joins the select and the insert at once, so the table must have its column.
const std::array kTextColumns = {
    ROW("time", time),
    ROW("program", program),
    ROW("version", version),
    ROW("os_user", user),
    ROW("operation", operation),
    ROW("outcome", outcome),
    ROW("message", message),
    ROW("device_serial", deviceSerial),
    ROW("device_address", deviceAddress),
    ROW("oib", oib),
    ROW("url", url),
    CERT("client_subject", client, subject),
    CERT("client_issuer", client, issuer),
    CERT("client_serial", client, serial),
    CERT("client_not_before", client, notBefore),
    CERT("client_not_after", client, notAfter),
    CERT("client_md5", client, md5),
    ROW("key_md5", keyMd5),
    CERT("root_subject", root, subject),
    CERT("root_issuer", root, issuer),
    CERT("root_serial", root, serial),
    CERT("root_not_before", root, notBefore),
    CERT("root_not_after", root, notAfter),
    CERT("root_md5", root, md5),
    ROW("check_client", checkClient),
    ROW("check_key", checkKey),
    ROW("check_root", checkRoot),
    ROW("ssid", ssid),
    ROW("auth", auth),
    ROW("version_before", versionBefore),
    ROW("version_after", versionAfter),
    ROW("ftp_host", ftpHost),
    ROW("ftp_dir", ftpDir),
    ROW("ftp_file", ftpFile),
};

#undef ROW
#undef CERT

}  // namespace

static std::string ColumnText(sqlite3_stmt* st, int index) {
    const unsigned char* text = sqlite3_column_text(st, index);
    // NULL reads as an empty text. The copy is needed because SQLite's pointer does not outlast
    // the next step of the statement.
    return text != nullptr ? reinterpret_cast<const char*>(text) : std::string();
}

std::string SelectList() {
    std::string list = "id, vendor_id, product_id";
    for (const auto& c : kTextColumns) {
        list += ", ";
        list += c.name;
    }
    return list;
}

ServiceRow ReadRow(sqlite3_stmt* st) {
    ServiceRow row;
    row.id = sqlite3_column_int64(st, 0);
    row.vendorId = static_cast<uint16_t>(sqlite3_column_int(st, 1));
    row.productId = static_cast<uint16_t>(sqlite3_column_int(st, 2));
    for (std::size_t i = 0; i < kTextColumns.size(); ++i) {
        // Result columns count from 0 and three numbers come first, so "time", entry 0, is column
        // 3.
        Field(row, kTextColumns[i]) = ColumnText(st, static_cast<int>(i) + 3);
    }
    return row;
}

// Also the index of the first column selected after SelectList(): 34 texts and 3 numbers make 37.
// It must stay below kTextColumns, which has to be initialised first.
const int kReadColumns = static_cast<int>(kTextColumns.size()) + 3;

std::string InsertSql() {
    // The id is not among the inserted columns, so row.id has no effect on an insert.
    std::string names = "vendor_id, product_id";
    std::string marks = "?, ?";
    for (const auto& c : kTextColumns) {
        names += std::string(", ") + c.name;
        marks += ", ?";
    }
    return "INSERT INTO operations (" + names + ") VALUES (" + marks + ")";
}

void BindRow(sqlite3_stmt* st, const ServiceRow& row) {
    sqlite3_bind_int(st, 1, row.vendorId);
    sqlite3_bind_int(st, 2, row.productId);
    for (std::size_t i = 0; i < kTextColumns.size(); ++i) {
        const std::string& text = Field(row, kTextColumns[i]);
        // Parameters count from 1 and two numbers come first, so entry 0 is parameter 3, the same
        // offset as in ReadRow for a different reason. SQLITE_TRANSIENT makes SQLite copy the
        // text, so `row` need not live until the statement runs.
        sqlite3_bind_text(st, static_cast<int>(i) + 3, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT);
    }
}

}  // namespace record
