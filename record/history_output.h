#pragma once
// The `history` listing both command lines print, one row at a time as SQLite steps over them:
// a table for people, JSON, JSON Lines and CSV for scripts.

#include <optional>
#include <ostream>
#include <vector>

#include "record/history_columns.h"
#include "record/history_table.h"

namespace record {

enum class HistoryFormat { Table, Json, JsonLines, Csv };

// "No rows match." when a table has nothing to list.
inline constexpr shell::MessagePair kNoRowsMatch = {u"No rows match.",
                                                    u"Nijedan zapis ne odgovara."};

class HistoryPrinter {
  public:
    // `layout` is used by the table only.
    HistoryPrinter(std::ostream& out, HistoryFormat format, TableLayout layout, bool expiring);
    void Row(const ListedRow& row);
    void End();

  private:
    void Begin();
    std::ostream& m_out;
    HistoryFormat m_format;
    TableLayout m_layout;
    bool m_expiring;
    bool m_begun = false;
    bool m_any = false;
};

}  // namespace record
