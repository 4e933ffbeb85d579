#pragma once
// A prepared SQLite statement that finalizes itself on every path out.

#include <sqlite3.h>

#include <string>

namespace record {

class Statement {
  public:
    Statement(sqlite3* db, const std::string& sql) {
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &m_st, nullptr) != SQLITE_OK) {
            m_st = nullptr;
        }
    }
    ~Statement() { sqlite3_finalize(m_st); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt* get() const { return m_st; }
    explicit operator bool() const { return m_st != nullptr; }

  private:
    sqlite3_stmt* m_st = nullptr;
};

}  // namespace record
