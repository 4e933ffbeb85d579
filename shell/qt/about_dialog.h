#pragma once

#include <QDialog>

#include "shell/qt/program_config.h"

namespace shell {

// The About box: program icon, name and version, a second line, OK. Template 101 is Croatian.
class CAboutDlg : public QDialog {
    Q_OBJECT
  public:
    CAboutDlg(int templateId, const ProgramConfig& config, QWidget* parent = nullptr);
};

}  // namespace shell
