#pragma once
// What quillmount-cli tells about the technician's files: the lines `check` and `store` print for
// each certificate, the "warning:" lines of the failed checks, and the same facts as JSON.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "quillmount/certificates/certificate_checks.h"

namespace quillmount_cli {

// Subject, issuer, serial number, validity with the days left, and the OIB it names.
void PrintClientDetails(const quillmount::CertificateFacts& facts);
// Subject, issuer, validity, and whether it is a CA.
void PrintRootDetails(const quillmount::CertificateFacts& facts);
// One "warning: ..." line per failed check, in the interface language.
void PrintWarnings(const std::vector<quillmount::CheckFailure>& failures);

nlohmann::json CertificateJson(const quillmount::CertificateFacts& facts, bool root);
nlohmann::json WarningsJson(const std::vector<quillmount::CheckFailure>& failures);

// A document on standard output, indented, with a final line end. Bytes that are not UTF-8 are
// replaced, never a reason to stop.
void PrintJson(const nlohmann::json& document);
// Text from outside (a certificate's name, the device's record) under `key`, and, when it is not
// UTF-8, its own bytes in hexadecimal under `key` + "_bytes", as PrintJson replaces them.
void PutOutsideText(nlohmann::json& object, const std::string& key, const std::string& text);

}  // namespace quillmount_cli
