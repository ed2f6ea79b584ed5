#include "comm_timing.h"

#include "core/base/ini_file.h"
#include "core/base/rtl.h"
#include "core/language.h"
#include "core/scale_bus_comm.h"
#include "core/startup.h"
#include "core/ui/input_box.h"
#include "core/ui/ui_routines.h"
#include "scale_link/ui/corvex_form.h"

#include <QMessageBox>

namespace tmk5824 {

bool AskMilliseconds(int &value, int max, int min, const QString &unit, const QString &caption, int def,
                     const tmk::LanguageFile &language, const QString &programFolder, QWidget *parent)
{
    const auto text = [&language](const QString &id) { return language.LangStr(id); };
    const QString prompt = tmk::rtl::format(QStringLiteral("%s(%d%s~%d%s):"), {caption, min, unit, max, unit});
    QString typed = QString::number(value);
    for (;;) {
        QString result;
        if (!tmk::ShowInputBox(text, programFolder, caption, prompt, typed, true, result, parent) || result.isEmpty())
            return false;
        const int v = tmk::rtl::strToIntDef(result, def);
        if (v >= min && v <= max) {
            value = v;
            return true;
        }
        tmk::ShowMessageDlg(language.LangFmt(QStringLiteral("sMustBetweenAnd"), {caption, min, unit, max, unit}),
                            tmk::MsgDlgType::Error, tmk::mbOK, 0, parent);
        typed = result;
    }
}

void EditCommTiming(tmk::IniFile &cfg, tmk::StartupValues &values, tmk::TScaleBusComm &comm,
                    const tmk::LanguageFile &language, const QString &programFolder, QWidget *parent)
{
    struct Key { const char *name; int def, min, max; int *value; };
    const Key keys[] = {
        {"Retry delay", 800, 50, 3000, &values.retryDelay},
        {"Broadcast delay", 50, 1, 1000, &values.broadcastDelay},
        {"Clear 64K delay", 4000, 1000, 100000, &values.clear64kDelay},
        {"Flash data delay", 8000, 1000, 100000, &values.flashDataDelay},
    };
    const QString section = QStringLiteral("Comm");
    for (const Key &k : keys) {
        const QString name = QString::fromLatin1(k.name);
        *k.value = cfg.readInteger(section, name, k.def);
        if (!AskMilliseconds(*k.value, k.max, k.min, QStringLiteral("ms"), name, k.def, language, programFolder, parent))
            return;
        if (!cfg.writeInteger(section, name, *k.value)) {
            tmk::ShowMessageDlg(cfg.lastError(), tmk::MsgDlgType::Error, tmk::mbOK, 0, parent);
            return;
        }
    }
    comm.setRetryInterval(values.retryDelay);
    comm.setBroadCastInterval(values.broadcastDelay);
    if (QMessageBox::question(parent, QStringLiteral("Communication"), QStringLiteral("Do you want to enter debug mode?"),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes)
        comm.FTraceOn = 1;
}

void installCommTimingCommand(TCorvexForm &form)
{
    form.setCommand(QStringLiteral("CommTiming"), [&form] {
        tmk::Startup &startup = form.startup();
        EditCommTiming(startup.systemCfg(), startup.values(), form.transport(), startup.language(), form.programDir(), &form);
    });
}

} // namespace tmk5824
