/*
 * Writes listed rows one at a time as a table, CSV, one JSON document or JSON lines.
 * HistoryPrinter starts the output with the first row, or in End when there was none, so Row may
 * be called any number of times but End must follow once. JSON and CSV are both built from
 * RowJson, which keeps their fields the same, while the table uses the layout.
 */
#include "record/history_output.h"

#include <nlohmann/json.hpp>
#include <string>

#include "record/json_text.h"
#include "shell/text/encoding.h"

namespace record {

namespace {

using Json = nlohmann::ordered_json;

std::string Dump(const Json& j) {
    // Every text was made UTF-8 first; replacing stays as the last word, never an abort.
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string CsvText(const std::string& text) {
    // A spreadsheet runs a cell that starts as a formula does. SSIDs and certificate names come
    // from outside, so such a cell is kept as text, behind an apostrophe.
    const bool formulaLike =
        !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos;
    const std::string cell = formulaLike ? "'" + text : text;
    // Quoting comes after the apostrophe, so the apostrophe ends up inside the quotes: -a"b
    // becomes "'-a""b".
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

// A row's columns flat, "device_serial" for device.serial. Numbers stay numbers: -2527 days left
// is no formula.
void Flatten(const Json& j, const std::string& prefix, std::vector<std::string>& names,
             std::vector<std::string>& cells) {
    // An object adds no cell of its own, only those of its members. Names and cells are appended
    // in pairs, so equal positions in the two lists belong together.
    for (const auto& [key, value] : j.items()) {
        const std::string name = prefix.empty() ? key : prefix + "_" + key;
        if (value.is_object()) {
            Flatten(value, name, names, cells);
            continue;
        }
        names.push_back(name);
        cells.push_back(value.is_string() ? CsvText(value.get<std::string>()) : Dump(value));
    }
}

void CsvLine(std::ostream& out, const std::vector<std::string>& cells) {
    for (std::size_t i = 0; i < cells.size(); ++i) {
        out << (i ? "," : "") << cells[i];
    }
    out << "\r\n";
}

}  // namespace

// Keeps a reference to `out`, so the stream must outlive the printer.
HistoryPrinter::HistoryPrinter(std::ostream& out, HistoryFormat format, TableLayout layout,
                               bool expiring)
    : m_out(out), m_format(format), m_layout(std::move(layout)), m_expiring(expiring) {}

void HistoryPrinter::Begin() {
    m_begun = true;
    switch (m_format) {
        case HistoryFormat::Json:
            m_out << "{\"rows\": [";
            break;
        case HistoryFormat::Csv: {
            std::vector<std::string> names;
            std::vector<std::string> cells;
            // The header comes from a blank row sent through the same RowJson and Flatten as the
            // real ones, so names and cells stay in the same order. Setting daysLeft brings its
            // column in; the 0 itself is thrown away with the other cells.
            ListedRow empty;
            if (m_expiring) {
                empty.daysLeft = 0;
            }
            Flatten(RowJson(empty, false), "", names, cells);
            for (std::string& name : names) {
                name = CsvText(name);
            }
            CsvLine(m_out, names);
            break;
        }
        case HistoryFormat::Table:
            m_out << HeaderLine(m_layout) << "\n";
            break;
        case HistoryFormat::JsonLines:
            break;
    }
}

void HistoryPrinter::Row(const ListedRow& row) {
    if (!m_begun) {
        Begin();
    }
    switch (m_format) {
        case HistoryFormat::Json:
            // The separator goes before a row, not after it, as the printer cannot know which row
            // is the last. This leaves no trailing comma.
            m_out << (m_any ? ",\n" : "\n") << Dump(RowJson(row));
            break;
        case HistoryFormat::JsonLines:
            m_out << Dump(RowJson(row)) << "\n";
            break;
        case HistoryFormat::Csv: {
            std::vector<std::string> names;
            std::vector<std::string> cells;
            // The false must match the one in Begin, or the cells could differ from the header.
            Flatten(RowJson(row, false), "", names, cells);
            CsvLine(m_out, cells);
            break;
        }
        case HistoryFormat::Table:
            m_out << RowLine(m_layout, row) << "\n";
            break;
    }
    m_any = true;
}

// Without rows a table gives just the "no rows" text and no header, CSV gives its header line,
// JSON gives {"rows": []} and JSON lines give nothing.
void HistoryPrinter::End() {
    if (m_format == HistoryFormat::Table && !m_any) {
        m_out << shell::WideToMbyte(shell::PickText(kNoRowsMatch)) << "\n";
        return;
    }
    if (!m_begun) {
        Begin();
    }
    if (m_format == HistoryFormat::Json) {
        m_out << (m_any ? "\n" : "") << "]}\n";
    }
    m_out.flush();
}

}  // namespace record
