#pragma once
// The communication delays of SYSTEM.CFG [Comm] and the transport's debug mode: four bounded
// input boxes, then the question whether to keep the transport's hex trace (DEBUG.LOG).
#include <QString>

class QWidget;

namespace tmk {
class IniFile;
class LanguageFile;
class TScaleBusComm;
struct StartupValues;
}

namespace tmk5824 {

// One bounded input box: caption = the key name, prompt "Retry delay(50ms~3000ms):", the current
// value as text. A number within min..max is stored in `value`; a number out of range shows
// "sMustBetweenAnd" and asks again with the text as typed; a text that is no number counts as
// `def`. False on Cancel or an empty text.
// `programFolder` gives the box the program's interface font.
bool AskMilliseconds(int &value, int max, int min, const QString &unit, const QString &caption, int def,
                     const tmk::LanguageFile &language, const QString &programFolder, QWidget *parent = nullptr);

// The four delays in turn, each written to [Comm] when accepted; Cancel ends it at once. After
// the fourth the transport takes the retry and broadcast delays, and Yes to "Do you want to
// enter debug mode?" switches its trace on.
void EditCommTiming(tmk::IniFile &cfg, tmk::StartupValues &values, tmk::TScaleBusComm &comm,
                    const tmk::LanguageFile &language, const QString &programFolder, QWidget *parent = nullptr);

class TCorvexForm;
// Registers the command CommTiming (Ctrl+Alt+F4) of the main window.
void installCommTimingCommand(TCorvexForm &form);

} // namespace tmk5824
