/*
 * Gives the record tests a temporary folder and a ready-made row. SetUp points the environment at
 * the new folder, so that record::DatabaseFile() and the code under test find the same file, and
 * TearDown deletes it. StoreRow fills a row whose device texts follow from the serial, so a test
 * can tell which row it got back.
 */
#pragma once
// Each test keeps its record in a folder of its own, named by XDG_DATA_HOME as the programs
// find it.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "record/record_place.h"
#include "record/service_row.h"

class RecordFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        // An array and not a pointer to the literal, because mkdtemp writes the chosen name over
        // the X characters.
        char pattern[] = "/tmp/record-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_base = pattern;
        // The data folder is named but not created, so a test can check whether opening the record
        // makes it.
        setenv("XDG_DATA_HOME", (m_base / "data").c_str(), 1);
        // A value from the caller's environment, such as off, would keep WriteRow from writing.
        unsetenv("TALVORIN_RECORD");
    }
    void TearDown() override {
        std::error_code ec;
        // A test may have left the folder without write permission, and its content could then not
        // be removed. The error code covers tests that never created it.
        std::filesystem::permissions(m_base / "data" / "Talvorin",
                                     std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(m_base, ec);
    }
    std::filesystem::path File() const { return record::DatabaseFile(); }
    static unsigned Mode(const std::filesystem::path& p) {
        struct stat st {};
        // 0xFFFF is outside the nine permission bits, so a missing file equals no mode a test
        // expects.
        return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0xFFFF;
    }
    static std::string Contents(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::filesystem::path m_base;
};

// For serial A the check records are c-A, k-A and r-A and the subject is CN=Shop A; the comparison
// test counts on these values.
inline record::ServiceRow StoreRow(const std::string& time, const std::string& serial,
                                   const std::string& notAfter, const std::string& outcome = "ok") {
    record::ServiceRow r;
    r.time = time;
    r.program = "quillmount-cli";
    r.version = "1.0.0";
    r.user = "tech";
    r.operation = record::kOperationStore;
    r.outcome = outcome;
    r.deviceSerial = serial;
    r.deviceAddress = "usbip://127.0.0.1:3240/1-1";
    r.oib = "12345678903";
    r.client.subject = "CN=Shop " + serial;
    r.client.notAfter = notAfter;
    r.checkClient = "c-" + serial;
    r.checkKey = "k-" + serial;
    r.checkRoot = "r-" + serial;
    return r;
}
