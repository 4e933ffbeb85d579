#pragma once
// Save's look at the files before the store sequence: the certificate checks and, when any
// fails, the one question that lets the technician stop before the device is touched.

#include <filesystem>
#include <string>

#include "quillmount/certificates/certificate_checks.h"
#include "quillmount/store/store_ui.h"

namespace quillmount {

// True when every check passed or the technician chose to store anyway. The progress window is
// closed for the question and shown again after OK.
bool ConfirmCertificateChecks(StoreUi& ui, const CertificateReport& report);

}  // namespace quillmount
