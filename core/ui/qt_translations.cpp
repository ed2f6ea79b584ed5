/*
 * Picks Qt's catalogue locale from the language suffix and loads qtbase_<locale> from the system's
 * Qt translations folder into a translator owned by the application object. The translator is
 * tagged with a fixed object name so removeQtTranslations can find and delete the ones installed
 * here.
 */
#include "qt_translations.h"
#include "core/base/ini_file.h"
#include "core/config.h"
#include "core/language.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

namespace tmk {

QString qtLocaleOfSuffix(const QString &suffix)
{
    return isChineseSuffix(suffix) ? QStringLiteral("zh_CN") : QString();
}

namespace {
const char *const kTranslatorName = "QtOwnTexts";
}

bool installQtTranslations(const QString &suffix, QString *problem)
{
    const QString locale = qtLocaleOfSuffix(suffix);
    if (locale.isEmpty())
        return true;
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    const QString name = QStringLiteral("qtbase_") + locale;
    // Parenting the translator to the application means one left installed is deleted with it; a
    // failed load deletes it at once.
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(name, folder)) {
        delete translator;
        if (problem)
            *problem = QStringLiteral("Qt's texts stay English: %1.qm was not found in %2.")
                           .arg(name, QDir::toNativeSeparators(folder));
        return false;
    }
    translator->setObjectName(QLatin1String(kTranslatorName));
    QCoreApplication::installTranslator(translator);
    return true;
}

void removeQtTranslations()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    // Only direct children of the application that carry the tag are removed, so translators
    // installed under other names stay.
    for (QTranslator *t : app->findChildren<QTranslator *>(QLatin1String(kTranslatorName), Qt::FindDirectChildrenOnly)) {
        QCoreApplication::removeTranslator(t);
        delete t;
    }
}

QString languageSuffixIn(const QString &programFolder)
{
    const IniFile cfg(TConfig::fileIn(programFolder));
    return safeLanguageSuffix(cfg.readString(QStringLiteral("Language"), QStringLiteral("lngstr"), QStringLiteral("_en")));
}

} // namespace tmk
