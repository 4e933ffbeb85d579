#pragma once
// The history table for people: on a terminal it fits the width (the whole columns whole, the
// long ones cut with "…"), with --wide every cell whole, and in a pipe whole rows separated by
// tabs. Rows arrive one at a time, so the widths come from the record's own maxima.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "record/history_columns.h"

namespace record {

struct TableLayout {
    std::vector<ColumnId> columns;
    std::vector<int> widths;  // per column; the last one is not padded
    int lineWidth = 0;        // the most a line may take; 0 for no bound
    bool tabs = false;        // a pipe: whole cells, tab-separated
};

// `terminalWidth` nothing for a pipe. `maxLengths` per HistoryColumns() entry, in characters.
TableLayout LayOut(std::optional<int> terminalWidth, bool wide, bool expiring,
                   const std::vector<int64_t>& maxLengths);

// The header line and a row's line, escaped for the terminal, without the line break.
std::string HeaderLine(const TableLayout& layout);
std::string RowLine(const TableLayout& layout, const ListedRow& row);

// Characters a terminal shows for UTF-8 text (one per character).
int DisplayWidth(std::string_view text);
// The text in at most `width` characters, its end replaced by "…" when cut.
std::string CutTo(std::string_view text, int width);

}  // namespace record
