#pragma once
// Certificates made with the openssl command line while the test runs: a demo CA, a production
// CA and clients of each, one of which ends in 10 days from today (a committed file cannot).

#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace quillmount_test {

class MadeCertificates {
  public:
    static constexpr const char* kPassword = "made-pass";

    // False when the openssl command failed.
    bool Make() {
        char pattern[] = "/tmp/made-certificates-XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            return false;
        }
        m_dir = pattern;
        return Ca("demo-ca", "/O=Financijska agencija/CN=Fina Demo CA 2014") &&
               Ca("prod-ca", "/O=Financijska agencija/CN=Fina RDC 2015") &&
               Client("demo-client", "demo-ca", "") && Client("prod-client", "prod-ca", "") &&
               // Half a day past ten days: 10 whole days left whenever in the run it is read.
               Client("soon-client", "prod-ca", EndIn(10 * 86400 + 43200));
    }
    ~MadeCertificates() {
        std::error_code ec;
        if (!m_dir.empty()) {
            std::filesystem::remove_all(m_dir, ec);
        }
    }
    std::filesystem::path Path(const std::string& file) const { return m_dir / file; }
    std::string Pem(const std::string& name) const {
        std::ifstream in(Path(name + ".pem"), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

  private:
    // The folder is ours (mkdtemp) and every other word a constant, so quoting suffices.
    bool Run(const std::string& command) const {
        const std::string line =
            "cd '" + m_dir.string() + "' && { " + command + "; } >/dev/null 2>&1";
        return std::system(line.c_str()) == 0;
    }
    bool Ca(const std::string& name, const std::string& subject) const {
        return Run("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + name + ".key -out " +
                   name + ".pem -days 3650 -subj '" + subject +
                   "' -addext basicConstraints=critical,CA:TRUE");
    }
    // openssl ca's time form, YYYYMMDDHHMMSSZ, `seconds` from now.
    static std::string EndIn(long seconds) {
        const std::time_t end = std::time(nullptr) + seconds;
        std::tm t{};
        gmtime_r(&end, &t);
        char text[32];
        std::strftime(text, sizeof(text), "%Y%m%d%H%M%SZ", &t);
        return text;
    }
    // Signed by `ca`, valid from yesterday for a year, or until `end` when given.
    bool Client(const std::string& name, const std::string& ca, const std::string& end) const {
        const std::string config = name + ".cnf";
        {
            std::ofstream out(m_dir / config);
            out << "[ca]\ndefault_ca = CA\n[CA]\ndatabase = " << name
                << ".index\nnew_certs_dir = .\nserial = " << name
                << ".serial\ndefault_md = sha256\npolicy = any\nunique_subject = no\n"
                   "[any]\ncommonName = supplied\norganizationName = optional\n"
                   "countryName = optional\n";
        }
        return Run("touch " + name + ".index && echo 01 > " + name + ".serial && " +
                   "openssl req -newkey rsa:2048 -nodes -keyout " + name + ".key -out " + name +
                   ".csr -subj '/C=HR/O=Tvrtka d.o.o. 12345678903/CN=" + name + "' && " +
                   "openssl ca -batch -notext -config " + config + " -cert " + ca +
                   ".pem -keyfile " + ca + ".key -in " + name + ".csr -out " + name + ".pem " +
                   "-startdate " + EndIn(-86400) + " -enddate " +
                   (end.empty() ? EndIn(365 * 86400) : end) + " && " +
                   "openssl pkcs12 -export -in " + name + ".pem -inkey " + name + ".key -out " +
                   name + ".p12 -passout pass:" + kPassword);
    }

    std::filesystem::path m_dir;
};

}  // namespace quillmount_test
