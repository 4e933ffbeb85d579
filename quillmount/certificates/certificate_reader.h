#pragma once
// quillmount/certificates/: the technician's files, apart from any device. Reading them (this
// file; the PKCS#12 unpacking with its password forms and limits in pkcs12_unpack, the root
// file in root_certificate_reader, the file and PEM steps both share in certificate_file), the
// facts a certificate holds (certificate_facts), the OIB's rules (certificate_oib), the demo
// issuer and the URL's host (demo_issuer), the checks and their texts (certificate_checks), the
// PEM text the device stores (pem_text), MD5 digests (md5_hex) and the OpenSSL set-up
// (crypto_init).
//
// Turns the technician's two files into the texts the device stores: the client certificate and
// its RSA private key from a PKCS#12 file, the root certificate from a PEM or DER file. Each text
// is PEM in the form PemToText gives. A failure closes the progress window, shows its message
// through `ui` and returns false with every output empty.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "quillmount/certificates/loader_ui.h"

namespace quillmount {

// Reads the client file with its password. `certText` and `keyText` may be null when not wanted;
// both are emptied first. The key text is the traditional, unencrypted "RSA PRIVATE KEY" block;
// the caller should wipe it with WipeText when done. True when every requested text was produced.
bool ReadClientCertificate(const std::filesystem::path& path, std::u16string_view password,
                           std::string* certText, std::string* keyText, LoaderUi& ui);

// Reads the root certificate, PEM first and then DER. `certText` is emptied first.
bool ReadRootCertificate(const std::filesystem::path& path, std::string& certText, LoaderUi& ui);

// The password as the certificate library first gets it: the 8-bit code page of the interface
// language, 1250 for Croatian and 1252 otherwise. Empty means no password.
std::string ConvertPassword(std::u16string_view password);

// The typed password's forms in the order they are tried, after no password and the empty one:
// the code-page form, the UTF-8 form, and the form OpenSSL before 1.1 wrote for a non-ASCII
// password (each UTF-8 byte taken as a Latin-1 character; here in UTF-8, as OpenSSL takes it).
// Forms that are empty or repeat an earlier one are left out, so the UTF-8 form is tried whenever
// the code-page form is unavailable. The caller wipes them.
std::vector<std::string> TypedPasswordForms(const std::string& codePageForm,
                                            const std::string& utf8Form);

// Overwrites the text's bytes before emptying it, so a key does not linger in freed memory.
void WipeText(std::string& text);

}  // namespace quillmount
