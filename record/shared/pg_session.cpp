/*
 * Runs SQL on a PostgreSQL server through libpq's non-blocking calls, with one optional deadline
 * covering a whole operation. Connect drives the handshake and hands back a session that owns the
 * connection. Exec and Stream both pass their command to Send, then alternate between taking
 * finished results and waiting in Wait for more input. A command's results must be read up to the
 * null that ends them before the connection accepts the next one.
 */
#include "record/shared/pg_session.h"

#include <poll.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace record::shared {

namespace {

// Replaces libpq's default processor, which prints server notices to stderr.
void IgnoreNotice(void*, const char*) {}

}  // namespace

// Runs of blanks become one space, written only when another character follows, so leading and
// trailing blanks vanish: "ERROR:  bad\n" becomes "ERROR: bad". A null or blank message gives "no
// reason given".
std::string OneLine(const char* message, const char* password) {
    std::string text;
    bool space = false;
    for (const char* p = message != nullptr ? message : ""; *p != '\0'; ++p) {
        const bool blank = *p == '\n' || *p == '\r' || *p == '\t' || *p == ' ';
        if (blank) {
            space = !text.empty();
            continue;
        }
        if (space) {
            text += ' ';
            space = false;
        }
        text += *p;
    }
    if (password != nullptr && password[0] != '\0') {
        const std::string secret = password;
        for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at)) {
            text.replace(at, secret.size(), "********");
        }
    }
    return text.empty() ? "no reason given" : text;
}

PgSession::~PgSession() {
    PQfinish(m_conn);
}

std::string PgSession::Reason(const char* message) const {
    return OneLine(message, PQpass(m_conn));
}

// Without a deadline the wait has no limit. True means only that poll reported something, possibly
// an error or hang-up, which the caller's next libpq call then finds.
bool PgSession::Wait(short events, Deadline deadline, std::string& failure) {
    for (;;) {
        int timeout = -1;
        if (deadline) {
            // Worked out again on each pass, so a signal that interrupts poll does not extend the
            // deadline. Less than a millisecond left rounds down to 0 and counts as expired.
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
            if (left.count() <= 0) {
                failure = "the shared record did not answer in time";
                return false;
            }
            timeout = left.count() > INT_MAX ? INT_MAX : static_cast<int>(left.count());
        }
        // The socket is asked for each time because libpq may change it while connecting, for
        // example when it tries another host.
        pollfd fd{PQsocket(m_conn), events, 0};
        if (fd.fd < 0) {
            failure = Reason(PQerrorMessage(m_conn));
            return false;
        }
        const int ready = ::poll(&fd, 1, timeout);
        if (ready > 0) {
            return true;
        }
        if (ready < 0 && errno != EINTR) {
            failure = std::string("cannot wait for the shared record: ") + std::strerror(errno);
            return false;
        }
    }
}

std::unique_ptr<PgSession> PgSession::Connect(const std::string& conninfo, const char* program,
                                              Deadline deadline, std::string& failure) {
    // expand_dbname: `dbname` takes the whole connection string or URI, as psql's does.
    const char* const keys[] = {"dbname", "fallback_application_name", nullptr};
    const char* const values[] = {conninfo.c_str(), program, nullptr};
    PGconn* conn = PQconnectStartParams(keys, values, 1);
    if (conn == nullptr) {
        failure = "out of memory";
        return nullptr;
    }
    // The session takes the connection before the first check, so each early return below also
    // closes it.
    std::unique_ptr<PgSession> session(new PgSession(conn));
    PQsetNoticeProcessor(conn, &IgnoreNotice, nullptr);
    if (PQstatus(conn) == CONNECTION_BAD) {
        failure = session->Reason(PQerrorMessage(conn));
        return nullptr;
    }
    // libpq asks for the first wait to be for writing, before PQconnectPoll has been called.
    PostgresPollingStatusType state = PGRES_POLLING_WRITING;
    while (state != PGRES_POLLING_OK) {
        if (state == PGRES_POLLING_FAILED) {
            failure = session->Reason(PQerrorMessage(conn));
            return nullptr;
        }
        if (!session->Wait(state == PGRES_POLLING_READING ? POLLIN : POLLOUT, deadline, failure)) {
            return nullptr;
        }
        state = PQconnectPoll(conn);
    }
    // From here on sending does not block on a full socket buffer; Send flushes the remainder
    // itself.
    if (PQsetnonblocking(conn, 1) != 0) {
        failure = session->Reason(PQerrorMessage(conn));
        return nullptr;
    }
    return session;
}

// Parameters go as text with their types left to the server. The pointers in `values` refer to
// `params`, which must stay unchanged until libpq has taken the command.
bool PgSession::Send(const std::string& sql, const std::vector<std::string>& params,
                     Deadline deadline, std::string& failure) {
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const std::string& p : params) {
        values.push_back(p.c_str());
    }
    if (PQsendQueryParams(m_conn, sql.c_str(), static_cast<int>(values.size()), nullptr,
                          values.data(), nullptr, nullptr, 0) == 0) {
        failure = Reason(PQerrorMessage(m_conn));
        return false;
    }
    // A large batch does not fit the socket's buffer: send what it takes, read what the server
    // says meanwhile, until all is out.
    for (;;) {
        const int flushed = PQflush(m_conn);
        if (flushed == 0) {
            return true;
        }
        // Waiting for writing alone could deadlock: a server blocked on output that nobody reads
        // stops taking input.
        if (flushed < 0 || !Wait(POLLIN | POLLOUT, deadline, failure) ||
            PQconsumeInput(m_conn) == 0) {
            // Wait gives its own reason, while a libpq error leaves it on the connection. Text
            // already in `failure` on entry would be kept.
            if (failure.empty()) {
                failure = Reason(PQerrorMessage(m_conn));
            }
            return false;
        }
    }
}

// Rows reach onRow as they arrive, so some may have been handled before a later error makes this
// return false. The result holding a row is local to the loop, so onRow must copy what it keeps.
bool PgSession::Stream(const std::string& sql, const std::vector<std::string>& params,
                       Deadline deadline, const std::function<void(const PGresult* row)>& onRow,
                       std::string& failure) {
    if (!Send(sql, params, deadline, failure)) {
        return false;
    }
    // Single-row mode has to be chosen after the command is sent and before its first result is
    // taken.
    if (onRow && PQsetSingleRowMode(m_conn) == 0) {
        failure = "cannot read the shared record's rows one by one";
        return false;
    }
    std::string error;
    for (;;) {
        // PQgetResult would block while libpq is busy, bypassing the deadline, so it is called
        // only when a result is ready.
        while (PQisBusy(m_conn) == 0) {
            PgResult result(PQgetResult(m_conn));
            if (!result) {
                failure = error;
                return error.empty();
            }
            const ExecStatusType status = PQresultStatus(result.get());
            if (status == PGRES_SINGLE_TUPLE) {
                onRow(result.get());
            } else if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK && error.empty()) {
                // Only the first error is kept, and reading goes on to the closing null so that
                // the connection can take another command.
                error = Reason(PQresultErrorMessage(result.get()));
            }
        }
        // After a time-out here the command is still in progress, so libpq refuses another Send on
        // this session.
        if (!Wait(POLLIN, deadline, failure)) {
            return false;
        }
        if (PQconsumeInput(m_conn) == 0) {
            failure = Reason(PQerrorMessage(m_conn));
            return false;
        }
    }
}

// Unlike Stream, this holds the complete result in memory. If several results arrive, the last
// successful one is returned, but an error in any of them gives null.
PgResult PgSession::Exec(const std::string& sql, const std::vector<std::string>& params,
                         Deadline deadline, std::string& failure) {
    if (!Send(sql, params, deadline, failure)) {
        return nullptr;
    }
    PgResult last;
    std::string error;
    for (;;) {
        while (PQisBusy(m_conn) == 0) {
            PgResult result(PQgetResult(m_conn));
            if (!result) {
                if (!error.empty()) {
                    failure = error;
                    return nullptr;
                }
                return last;
            }
            const ExecStatusType status = PQresultStatus(result.get());
            if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
                if (error.empty()) {
                    error = Reason(PQresultErrorMessage(result.get()));
                }
            } else {
                last = std::move(result);
            }
        }
        if (!Wait(POLLIN, deadline, failure)) {
            return nullptr;
        }
        if (PQconsumeInput(m_conn) == 0) {
            failure = Reason(PQerrorMessage(m_conn));
            return nullptr;
        }
    }
}

}  // namespace record::shared
