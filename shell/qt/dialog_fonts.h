#pragma once

namespace shell {

// The templates name the Windows dialog fonts ("Microsoft Sans Serif", "MS Shell Dlg"); where
// those are missing, a metric-compatible free font stands in, so the texts fit the positions
// the templates give them. Idempotent; called by every dialog before its template is built.
void InstallDialogFonts();

}  // namespace shell
