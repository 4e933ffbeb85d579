#pragma once
// Check 6's two rules: whether a certificate's issuer is a demo CA, and which service a URL names.

#include <string>
#include <string_view>
#include <vector>

#include "quillmount/certificates/certificate_facts.h"

namespace quillmount {

// DemoIssuerWords as the setting holds it: words separated by commas or blanks.
std::vector<std::string> SplitIssuerWords(std::string_view setting);
// Whether the issuer's CN or O holds one of `words`, case-insensitively, as a whole word.
bool IsDemoIssuer(const CertificateFacts& facts, const std::vector<std::string>& words);
// The host of an https:// URL, lower-case, without port; empty when there is none.
std::string UrlHost(std::string_view url);

}  // namespace quillmount
