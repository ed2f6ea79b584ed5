#pragma once
// "About...": the program's name, version, build, maker and web lines and logo, all from
// SYSTEM.CFG [version], so an installation can brand them without a new build.
#include <QDialog>

class QLabel;

namespace tmk {

class IniFile;

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    // `programFile`: the running program's file name (the key of its name line; a key with
    // ".exe" appended, as settings files written on other systems hold it, is found too).
    TAboutBox(const IniFile &cfg, const QString &programDir, const QString &programFile, QWidget *parent = nullptr);

    QString productName() const;
    QString version() const;
    QString build() const;
    QString company() const;
    QString web() const;
    // True when the logo file was loaded (false: the built-in picture is shown).
    bool logoLoaded() const { return m_logoLoaded; }

protected:
    bool eventFilter(QObject *o, QEvent *e) override;
    void hideEvent(QHideEvent *e) override;

private:
    QLabel *m_name, *m_version, *m_build, *m_company, *m_web, *m_logo;
    bool m_logoLoaded = false;
};

} // namespace tmk
