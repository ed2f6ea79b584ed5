#pragma once
// Which sheet the PLU manager opens when it starts: the per-scale file of a scale-list row
// (arguments "D" or "U" and the row, from TMK5824's scale grid, in per-scale file mode),
// else its first argument, else the last sheet named in SYSTEM.CFG [Applition] FileName or
// the sheet named after the language file.
#include <QString>
#include <QStringList>

namespace tmk {
class TMachineList;
}

namespace itemdesk {

struct StartupOpening {
    QStringList openFiles;       // opened in this order; a later one replaces the sheet
    bool setFileName = false;    // D/U start: the sheet takes `fileName` even when it does not exist
    QString fileName;
    int selectedIndex = -1;      // the scale of the D/U start
    QString rowMode;             // "D" or "U"
    QString problemId;           // language identifier of a message to show, with `problemArg`
    QString problemArg;
};

// `args`: the program's arguments without the program; `scales`: the loaded scale list (null
// while per-scale file mode is off); `startFile`: [Applition] FileName; `languageFile`: path
// of the language file.
StartupOpening PlanStartupOpening(const QStringList &args, bool perScaleMode, const tmk::TMachineList *scales,
                                  const QString &startFile, const QString &languageFile);

} // namespace itemdesk
