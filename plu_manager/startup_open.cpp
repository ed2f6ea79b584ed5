#include "startup_open.h"
#include "core/base/rtl.h"
#include "core/corvex_machine.h"

#include <QFileInfo>

namespace itemdesk {

namespace {
bool isSheetFile(const QString &path)
{
    const QString ext = QFileInfo(path).suffix().toUpper();
    return ext == QLatin1String("TXP") || ext == QLatin1String("TXU");
}
} // namespace

StartupOpening PlanStartupOpening(const QStringList &args, bool perScaleMode, const tmk::TMachineList *scales,
                                  const QString &startFile, const QString &languageFile)
{
    StartupOpening plan;
    if (args.size() > 1 && perScaleMode) {
        const auto row = tmk::rtl::tryStrToInt(args.at(1));
        const tmk::TCorvexMachine *m = (row && scales) ? scales->GetMachine(*row - 1) : nullptr;
        if (!m) {
            // A bad row must not stop the start: the sheet stays empty.
            plan.problemId = QStringLiteral("sBadStartRow");
            plan.problemArg = args.at(1);
            return plan;
        }
        plan.selectedIndex = *row - 1;
        plan.rowMode = args.at(0).toUpper();
        if (plan.rowMode != QLatin1String("D") && plan.rowMode != QLatin1String("U"))
            return plan;
        const QString file = plan.rowMode == QLatin1String("D") ? m->DPLUPath : m->UPLUPath;
        plan.setFileName = true;
        plan.fileName = file.left(255);
        if (!file.isEmpty() && QFileInfo(file).isFile())
            plan.openFiles << file;
        return plan;
    }
    // A file named on the command line that is there in any form (a pipe, a folder, a link to
    // nothing too) is opened, so that the open tells what it is instead of passing over it.
    if (!args.isEmpty() && !args.at(0).isEmpty() && (QFileInfo::exists(args.at(0)) || QFileInfo(args.at(0)).isSymLink()))
        plan.openFiles << args.at(0);
    if (!perScaleMode) {
        QString start = startFile.trimmed();
        if (start.isEmpty() || !QFileInfo(start).isFile()) {
            const QFileInfo lng(languageFile);
            start = lng.absolutePath() + u'/' + lng.completeBaseName() + QStringLiteral(".txp");
        }
        if (QFileInfo(start).isFile() && isSheetFile(start))
            plan.openFiles << start;
    }
    return plan;
}

} // namespace itemdesk
