#pragma once

#include <QDialog>

namespace shell {

// The language choice (English only): "English" or "Hrvatski", preset from the stored language.
class CLangDlg : public QDialog {
    Q_OBJECT
  public:
    explicit CLangDlg(QWidget* parent = nullptr);
    // The chosen language identifier after OK; -1 when nothing was selected.
    int m_nLang = 0;

  protected:
    void accept() override;
};

}  // namespace shell
