/*
 * Keeps the column lists of the shared table in step: what is inserted, selected, read back and
 * checked all draws on TextColumns(). SentColumns pairs with AppendSentValues, and
 * ServerSelectList with ServerRow; each pair works by position, so a change to one side needs the
 * same change in the other. The two stored lists are built once, on first use, and handed out by
 * reference.
 */
#include "record/shared/shared_columns.h"

#include <cstdlib>

#include "record/row_columns.h"

namespace record::shared {

namespace {

// `first` goes in unchanged, so the caller must already have put the alias on its columns; the
// prefix made here is for the text columns.
std::string Joined(const char* alias, const char* first) {
    const std::string prefix = alias != nullptr && alias[0] != '\0' ? std::string(alias) + "." : "";
    std::string list = first;
    for (const TextColumn& c : TextColumns()) {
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
        for (const TextColumn& c : TextColumns()) {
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
    for (const TextColumn& c : TextColumns()) {
        values.push_back(Field(row, c));
    }
}

const std::vector<ServerColumn>& ServerTable() {
    static const std::vector<ServerColumn> table = [] {
        std::vector<ServerColumn> columns = {
            {"id", "bigint"},    {"uid", "uuid"},  {"received_at", "timestamp with time zone"},
            {"sent_by", "text"}, {"host", "text"},
        };
        for (const TextColumn& c : TextColumns()) {
            columns.push_back({c.name, "text"});
            // vendor_id and product_id stand right after device_address here, unlike in
            // SentColumns(). CheckServer looks columns up by name, so this order does not affect
            // its verdict.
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
    for (std::size_t i = 0; i < TextColumns().size(); ++i) {
        // The five columns ServerSelectList puts first take indexes 0 to 4, so text column i sits
        // at i + 5.
        Field(row, TextColumns()[i]) = Text(result, index, static_cast<int>(i) + 5);
    }
    // Added after the loop that fills in the texts, so it is not overwritten: user ana from host
    // laptop7 becomes ana@laptop7. Without a host the name stays bare.
    if (!host.empty()) {
        row.user += "@" + host;
    }
    return row;
}

}  // namespace record::shared
