#pragma once
// `history --shared`: the same filters and forms as the local history, asked of the server.

#include <ctime>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "record/history_output.h"
#include "record/service_record.h"
#include "record/shared/pg_session.h"
#include "record/shared/shared_record.h"

namespace record::shared {

struct SharedQuery {
    RowFilter filter;
    // Per device the newest successful store, when its client certificate ends within this
    // many days of `now` (or has ended): one statement on the server.
    std::optional<long> expiringDays;
    std::time_t now = 0;
};

// The statement of the matching rows, newest first; its values appended to `params`.
std::string SharedRowsSql(const SharedQuery& query, std::vector<std::string>& params);

// Per column of HistoryColumns() its longest cell over the matching rows, for a table that
// fits the terminal. The reason when the query failed.
std::string SharedMaxLengths(PgSession& session, const SharedQuery& query, Deadline deadline,
                             std::vector<int64_t>& lengths);

// Each matching row, newest first, as the server sends it. The reason when the query failed.
std::string QueryShared(PgSession& session, const SharedQuery& query, Deadline deadline,
                        const std::function<void(ServiceRow&& row)>& onRow);

}  // namespace record::shared
