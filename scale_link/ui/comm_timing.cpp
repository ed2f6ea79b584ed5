/*
 * Lets the user change the four communication delays of the [Comm] section through bounded numeric
 * input boxes, writing each accepted value as soon as it is given. Only after all four are
 * accepted does the transport take the retry and broadcast delays and get the debug-mode question.
 * installCommTimingCommand binds this flow to the main window's CommTiming command, using the
 * window's startup configuration, values and transport.
 */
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
    // With min 50, max 3000 and unit "ms" the range part reads "(50ms~3000ms)"; the same five
    // values fill the error text below.
    const QString prompt = tmk::rtl::format(QStringLiteral("%s(%d%s~%d%s):"), {caption, min, unit, max, unit});
    QString typed = QString::number(value);
    for (;;) {
        QString result;
        if (!tmk::ShowInputBox(text, programFolder, caption, prompt, typed, true, result, parent) || result.isEmpty())
            return false;
        // A text that is no number becomes `def`, which then meets the same range check as a typed
        // number.
        const int v = tmk::rtl::strToIntDef(result, def);
        if (v >= min && v <= max) {
            value = v;
            return true;
        }
        tmk::ShowMessageDlg(language.LangFmt(QStringLiteral("sMustBetweenAnd"), {caption, min, unit, max, unit}),
                            tmk::MsgDlgType::Error, tmk::mbOK, 0, parent);
        // The next box starts from the rejected text, so the user can correct it instead of
        // retyping.
        typed = result;
    }
}

void EditCommTiming(tmk::IniFile &cfg, tmk::StartupValues &values, tmk::TScaleBusComm &comm,
                    const tmk::LanguageFile &language, const QString &programFolder, QWidget *parent)
{
    // Must list the fields in the order of kCommTimingKeys, since index i pairs field i with key
    // i.
    int *const fields[] = {&values.retryDelay, &values.broadcastDelay, &values.clear64kDelay, &values.flashDataDelay};
    const QString section = QStringLiteral("Comm");
    for (int i = 0; i < 4; ++i) {
        const tmk::CommTimingKey &k = tmk::kCommTimingKeys[i];
        int *const value = fields[i];
        const QString name = QString::fromLatin1(k.name);
        *value = cfg.readInteger(section, name, k.def);
        if (*value < k.min || *value > k.max)
            *value = k.def;   // as the start-up reads it
        // Cancel on a later key leaves the earlier keys already written and in `values`, but the
        // transport keeps its old intervals.
        if (!AskMilliseconds(*value, k.max, k.min, QStringLiteral("ms"), name, k.def, language, programFolder, parent))
            return;
        if (!cfg.writeInteger(section, name, *value)) {
            tmk::ShowMessageDlg(cfg.lastError(), tmk::MsgDlgType::Error, tmk::mbOK, 0, parent);
            return;
        }
    }
    // Reached only when all four were accepted and written.
    comm.setRetryInterval(values.retryDelay);
    comm.setBroadCastInterval(values.broadcastDelay);
    // No is the default; answering No leaves FTraceOn as it was rather than clearing it.
    if (QMessageBox::question(parent, QStringLiteral("Communication"), QStringLiteral("Do you want to enter debug mode?"),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes)
        comm.FTraceOn = 1;
}

void installCommTimingCommand(TCorvexForm &form)
{
    // Captures the form by reference; the lambda is stored in the form's own command table and so
    // cannot outlive it.
    form.setCommand(QStringLiteral("CommTiming"), [&form] {
        tmk::Startup &startup = form.startup();
        EditCommTiming(startup.systemCfg(), startup.values(), form.transport(), startup.language(), form.programDir(), &form);
    });
}

} // namespace tmk5824
