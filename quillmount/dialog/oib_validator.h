#pragma once

#include <QValidator>

namespace quillmount {

// The OIB field's validator: digits only, at most 11, with the blanks and line ends around pasted
// digits dropped (OibFieldText). The field's own length limit is set above 11 so that a paste is
// not cut before this validator sees it.
class OibValidator : public QValidator {
    Q_OBJECT
  public:
    using QValidator::QValidator;
    State validate(QString& input, int& position) const override;
};

// Longest text the field takes before its validator: an 11-digit OIB with the white space a copy
// brings along.
inline constexpr int kOibFieldMaxLength = 64;

}  // namespace quillmount
