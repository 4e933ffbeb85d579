#pragma once
// The `history` listing both command lines print: a table for people, JSON and CSV for scripts.

#include <ostream>
#include <vector>

#include "record/record_queries.h"
#include "record/service_row.h"

namespace record {

enum class HistoryFormat { Table, Json, Csv };

// Newest first, as given. `daysLeft` (same length as rows, or empty) adds the --expiring column.
void PrintHistory(std::ostream& out, const std::vector<ServiceRow>& rows,
                  const std::vector<long>& daysLeft, HistoryFormat format);

}  // namespace record
