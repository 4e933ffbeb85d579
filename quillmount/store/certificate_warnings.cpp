/*
 * Passes the certificate report to the UI and, if it lists failures, lets one question decide
 * whether the caller goes on.
 */
#include "quillmount/store/certificate_warnings.h"

#include "quillmount/certificates/certificate_checks.h"

namespace quillmount {

bool ConfirmCertificateChecks(StoreUi& ui, const CertificateReport& report) {
    ui.CertificatesChecked(report);
    if (report.failures.empty()) {
        return true;
    }
    ui.CloseProgress();
    const WarningQuestion question = MakeWarningQuestion(report.failures);
    if (!ui.AskStoreAnyway(question.Text(), WarningCaption())) {
        // After a refusal the progress window stays closed.
        return false;
    }
    ui.ReopenProgress();
    return true;
}

}  // namespace quillmount
