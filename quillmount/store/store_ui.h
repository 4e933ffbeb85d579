#pragma once
// Everything the loader's save, OIB and URL routines need from the screen: the certificate
// reader's error boxes, the dialog's controls, questions, the progress window and the settings.
// The dialog implements it with widgets, quillmount-cli with the terminal, tests with a recorder.

#include <string>
#include <string_view>

#include "quillmount/certificates/loader_ui.h"
#include "shell/ui/dialog_ui.h"

namespace quillmount {

struct CertificateReport;

class StoreUi : public LoaderUi, public shell::DialogUi {
  public:
    // One progress window for both bases: a single override serves both.
    using LoaderUi::CloseProgress;

    virtual std::u16string GetText(int controlId) = 0;
    virtual bool IsChecked(int controlId) = 0;
    virtual void SetChecked(int controlId, bool checked) = 0;
    virtual void SetFocus(int controlId) = 0;

    // Error box with a text made at run time (the check text), caption "Error Message".
    virtual void ShowErrorText(std::u16string_view text) = 0;
    // OK/Cancel question with a warning icon; true only for OK.
    virtual bool AskOkCancel(const shell::MessagePair& text, const shell::MessagePair& caption) = 0;
    // Shows the operation's progress window again after a question closed it.
    virtual void ReopenProgress() = 0;

    virtual int GetProfileInt(const char* name, int defaultValue) = 0;
    virtual void WriteProfileInt(const char* name, int value) = 0;

    // Called after every certificate line the device accepted.
    virtual void LinesSent(std::size_t /*sent*/, std::size_t /*total*/) {}

    // The files were read and checked, before any request of the store sequence.
    virtual void CertificatesChecked(const CertificateReport& /*report*/) {}
    // The certificate warnings' question, asked like the "already loaded" ones; quillmount-cli
    // answers it apart from them.
    virtual bool AskStoreAnyway(const shell::MessagePair& text, const shell::MessagePair& caption) {
        return AskOkCancel(text, caption);
    }
};

}  // namespace quillmount
