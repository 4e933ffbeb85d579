#pragma once
// The columns a person reads the record by: their keys, their titles in both languages, how each
// is computed from a row, and how a narrow table treats it. The CLI table, its pipe form and the
// dialog's window all take them from here.

#include <optional>
#include <span>
#include <string>

#include "record/service_row.h"
#include "shell/text/language.h"

namespace record {

// A row as listed: `--expiring` adds the client certificate's days left.
struct ListedRow {
    ServiceRow row;
    std::optional<long> daysLeft;
};

enum class ColumnId { Time, Program, User, Operation, Outcome, Device, DaysLeft, What, Message };

// How a table narrower than its rows treats the column.
enum class Fit {
    Whole,     // always shown whole
    Optional,  // shown whole when there is room, left out otherwise
    Cut,       // shortened with "…"
};

struct HistoryColumn {
    ColumnId id;
    const char* key;  // stable English name
    shell::MessagePair title;
    Fit fit;
    // An SQL expression over the operations table no shorter (in characters) than the cell.
    const char* lengthSql;
};

// In the order the CLI table shows them; DaysLeft only in an --expiring listing.
std::span<const HistoryColumn> HistoryColumns();
const HistoryColumn& Column(ColumnId id);

// The cell's text, not yet escaped for a terminal, in the interface language.
std::string CellText(ColumnId id, const ListedRow& row);

}  // namespace record
