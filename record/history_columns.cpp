/*
 * Defines the record's columns in one table and turns a listed row into the text of each cell. The
 * table gives every column its key, titles, narrowing rule and an SQL bound on its width, while
 * CellText builds the text itself. The two must change together: a cell that outgrows its SQL
 * expression breaks the bound the table layout is given.
 */
#include "record/history_columns.h"

#include <array>

#include "shell/text/encoding.h"

namespace record {

namespace {

constexpr const char* kDeviceSql =
    "length(CASE WHEN device_serial <> '' THEN device_serial ELSE device_address END)";

// The constants in the What expression count WhatText's fixed text. "OIB ", ", " and " until "
// make 4 + 2 + 7 = 13, within the 14 allowed; "SSID " and a blank make 6; "FTP ", ", " and " -> "
// make 10. An OIB of 11, a subject of 20 and a date of 10 characters give a cell of 54 against a
// bound of 55. A longer word in either language needs a larger constant.
const std::array kColumns = {
    HistoryColumn{
        ColumnId::Time, "time", {u"Time (UTC)", u"Vrijeme (UTC)"}, Fit::Whole, "length(time)"},
    HistoryColumn{
        ColumnId::Program, "program", {u"Program", u"Program"}, Fit::Optional, "length(program)"},
    HistoryColumn{ColumnId::User, "user", {u"User", u"Korisnik"}, Fit::Optional, "length(os_user)"},
    HistoryColumn{ColumnId::Operation,
                  "operation",
                  {u"Operation", u"Radnja"},
                  Fit::Whole,
                  "length(operation)"},
    HistoryColumn{
        ColumnId::Outcome, "outcome", {u"Outcome", u"Ishod"}, Fit::Whole, "length(outcome)"},
    HistoryColumn{ColumnId::Device, "device", {u"Device", u"Uređaj"}, Fit::Whole, kDeviceSql},
    HistoryColumn{
        ColumnId::DaysLeft, "days_left", {u"Days left", u"Preostalo dana"}, Fit::Whole, "12"},
    // Bounds the longest of WhatText's three forms.
    HistoryColumn{ColumnId::What,
                  "what",
                  {u"What", u"Što"},
                  Fit::Cut,
                  "CASE WHEN oib <> '' OR client_subject <> '' THEN 14 + length(oib) +"
                  " length(client_subject) + length(client_not_after)"
                  " WHEN ssid <> '' THEN 6 + length(ssid) + length(auth)"
                  " ELSE 10 + length(ftp_host) + length(version_before) + length(version_after)"
                  " END"},
    HistoryColumn{
        ColumnId::Message, "message", {u"Message", u"Poruka"}, Fit::Cut, "length(message)"},
};

// The blanks belong to the text and count towards the What bound: 7 characters in English, 4 in
// Croatian.
constexpr shell::MessagePair kUntil = {u" until ", u" do "};

std::string Pick(const shell::MessagePair& pair) {
    return shell::WideToMbyte(shell::PickText(pair));
}

// What went in: the OIB and client certificate of a store or verify, the network of a WiFi row,
// the server and versions of an update.
std::string WhatText(const ServiceRow& r) {
    // The tests run in the same order as the CASE in the What column's SQL, so both pick the same
    // form for a row that fills several of these fields.
    if (!r.oib.empty() || !r.client.subject.empty()) {
        std::string text = "OIB " + r.oib;
        if (!r.client.subject.empty()) {
            text += ", " + r.client.subject;
        }
        if (!r.client.notAfter.empty()) {
            text += Pick(kUntil) + r.client.notAfter;
        }
        return text;
    }
    if (!r.ssid.empty()) {
        return "SSID " + r.ssid + (r.auth.empty() ? "" : " " + r.auth);
    }
    if (!r.ftpHost.empty()) {
        std::string text = "FTP " + r.ftpHost;
        // One known version is enough for the arrow; the missing one leaves its side empty.
        if (!r.versionBefore.empty() || !r.versionAfter.empty()) {
            text += ", " + r.versionBefore + " -> " + r.versionAfter;
        }
        return text;
    }
    return {};
}

}  // namespace

std::span<const HistoryColumn> HistoryColumns() {
    return kColumns;
}

// An id absent from the table yields the first column, so the reference is always valid. It points
// into a constant that lives as long as the program.
const HistoryColumn& Column(ColumnId id) {
    for (const HistoryColumn& c : kColumns) {
        if (c.id == id) {
            return c;
        }
    }
    return kColumns.front();
}

std::string CellText(ColumnId id, const ListedRow& listed) {
    const ServiceRow& r = listed.row;
    // Without a default, a compiler can warn when a new ColumnId has no case here.
    switch (id) {
        case ColumnId::Time:
            return r.time;
        case ColumnId::Program:
            return r.program;
        case ColumnId::User:
            return r.user;
        case ColumnId::Operation:
            return r.operation;
        case ColumnId::Outcome:
            return r.outcome;
        case ColumnId::Device:
            return r.Device();
        case ColumnId::DaysLeft:
            // No value gives an empty cell, which keeps it apart from "0", a certificate with no
            // days left.
            return listed.daysLeft ? std::to_string(*listed.daysLeft) : std::string();
        case ColumnId::What:
            return WhatText(r);
        case ColumnId::Message:
            return r.message;
    }
    return {};
}

}  // namespace record
