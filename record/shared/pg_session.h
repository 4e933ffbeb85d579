#pragma once
// One connection to the shared record, every wait bounded by a deadline: libpq's non-blocking
// calls under poll(), so a job's send cannot hang on a server that does not answer.

#include <libpq-fe.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace record::shared {

using Clock = std::chrono::steady_clock;
// No deadline: wait as long as the server takes.
using Deadline = std::optional<Clock::time_point>;

struct ResultDeleter {
    void operator()(PGresult* r) const { PQclear(r); }
};
using PgResult = std::unique_ptr<PGresult, ResultDeleter>;

class PgSession {
  public:
    ~PgSession();
    PgSession(const PgSession&) = delete;
    PgSession& operator=(const PgSession&) = delete;

    // `failure` gets libpq's reason, on one line and without the password.
    static std::unique_ptr<PgSession> Connect(const std::string& conninfo, const char* program,
                                              Deadline deadline, std::string& failure);

    // One statement with text parameters; its result, or null with the reason.
    PgResult Exec(const std::string& sql, const std::vector<std::string>& params, Deadline deadline,
                  std::string& failure);

    // Each row as the server sends it, never the whole answer in memory. False with the reason
    // when the statement failed (rows already given stay given).
    bool Stream(const std::string& sql, const std::vector<std::string>& params, Deadline deadline,
                const std::function<void(const PGresult* row)>& onRow, std::string& failure);

  private:
    explicit PgSession(PGconn* conn) : m_conn(conn) {}
    bool Send(const std::string& sql, const std::vector<std::string>& params, Deadline deadline,
              std::string& failure);
    bool Wait(short events, Deadline deadline, std::string& failure);
    std::string Reason(const char* message) const;

    PGconn* m_conn;
};

// libpq's text on one line, with `password` (when not empty) masked.
std::string OneLine(const char* message, const char* password);

}  // namespace record::shared
