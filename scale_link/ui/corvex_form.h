#pragma once
#include <QMainWindow>

namespace tmk5824 {

// The program's main window.
class TCorvexForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TCorvexForm(const QString &programDir, QWidget *parent = nullptr);

    QString programDir() const { return m_programDir; }

private:
    QString m_programDir;
};

} // namespace tmk5824
