/*
 * Reads and writes which of a report form's non-fixed columns are shown, one "<column>.Visible"
 * key per column in the form's section of an INI file. Loading only changes a column when its key
 * parses as an integer. Saving batches all writes between beginUpdate and endUpdate and returns
 * endUpdate's result.
 */
#include "grid_field_settings.h"

#include "core/base/ini_file.h"

#include <QDir>

namespace tmk5824 {

namespace {
QString visibleKey(const ReportColumn &c) { return c.name + QStringLiteral(".Visible"); }
} // namespace

QString gridFieldConfigPath(const QString &programDir) { return QDir(programDir).filePath(QStringLiteral("GrdFieldcfg.cfg")); }

QList<int> offeredColumns(const QList<ReportColumn> &columns)
{
    QList<int> out;
    for (int i = 0; i < columns.size(); ++i)
        if (!columns[i].fixed)
            out << i;
    return out;
}

void LoadGridFieldSettings(const QString &configPath, const QString &section, QList<ReportColumn> &columns)
{
    const tmk::IniFile ini(configPath);
    for (int i : offeredColumns(columns)) {
        // Any integer counts: 0 hides the column and any other number shows it.
        const QString v = ini.readString(section, visibleKey(columns[i]), QString()).trimmed();
        bool ok = false;
        const int n = v.toInt(&ok);
        if (ok)
            columns[i].visible = n != 0;
    }
}

bool SaveGridFieldSettings(const QString &configPath, const QString &section, const QList<ReportColumn> &columns)
{
    tmk::IniFile ini(configPath);
    ini.beginUpdate();
    for (int i : offeredColumns(columns))
        ini.writeBool(section, visibleKey(columns[i]), columns[i].visible);
    return ini.endUpdate();
}

} // namespace tmk5824
