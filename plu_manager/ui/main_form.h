#pragma once
#include <QMainWindow>

namespace itemdesk {

// The program's main window.
class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TMainForm(const QString &programDir, QWidget *parent = nullptr);

    QString programDir() const { return m_programDir; }

private:
    QString m_programDir;
};

} // namespace itemdesk
