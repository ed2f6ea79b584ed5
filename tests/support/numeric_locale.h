#pragma once
// A numeric locale of the user's kind for a test: made with localedef in the test's own folder
// and in force for the C library's numbers (LC_NUMERIC) while the object lives.
#include "test_support.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <clocale>
#include <string>

namespace testsupport {

class NumericLocale {
public:
    NumericLocale(const testsupport::TempFolder &folder, const QString &name, const QString &source)
        : m_oldPath(qgetenv("LOCPATH")), m_oldLocale(setlocale(LC_NUMERIC, nullptr))
    {
        QProcess def;
        def.start(QStringLiteral("localedef"), {QStringLiteral("-i"), source, QStringLiteral("-f"), QStringLiteral("UTF-8"),
                                                folder.file(name)});
        def.waitForFinished(120000);
        if (!QFileInfo::exists(folder.file(name + QStringLiteral("/LC_NUMERIC"))))
            return;
        qputenv("LOCPATH", QFile::encodeName(folder.path()));
        m_ok = setlocale(LC_NUMERIC, name.toLatin1().constData()) != nullptr;
    }
    ~NumericLocale()
    {
        setlocale(LC_NUMERIC, m_oldLocale.c_str());
        if (m_oldPath.isNull())
            qunsetenv("LOCPATH");
        else
            qputenv("LOCPATH", m_oldPath);
    }
    bool ok() const { return m_ok; }

private:
    QByteArray m_oldPath;
    std::string m_oldLocale;
    bool m_ok = false;
};

} // namespace testsupport
