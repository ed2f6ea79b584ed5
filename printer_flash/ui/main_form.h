#pragma once
#include <QMainWindow>

namespace romflash {

// The program's main window.
class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmMain(const QString &programDir, QWidget *parent = nullptr);

    QString programDir() const { return m_programDir; }

private:
    QString m_programDir;
};

} // namespace romflash
