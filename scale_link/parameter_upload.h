#pragma once
// The parameter upload: reads the function block (command 108 at address 0) from every
// selected scale of the grid and writes its values into SYSTEM.CFG [Default] and
// [Set BarCode] (UpLoadFunction), so that the function settings form shows what the scales
// hold. With several scales the last one read wins. Runs under the transfer lock with the
// transfer status window, row marks 'D', 'O', 'E', 'S', and the day log.
#include "core/language.h"
#include "scale_link/function_block.h"
#include "scale_link/transfer_run.h"

#include <functional>

namespace tmk {
class IniFile;
class TScaleBusComm;
} // namespace tmk

namespace tmk5824 {

class ScaleGrid;
class ScaleTransfer;

class ParameterUpload {
public:
    // What the run works with; all of it outlives the object.
    struct Env {
        QString programDir;
        tmk::IniFile *cfg = nullptr;                      // SYSTEM.CFG
        const tmk::LanguageFile *language = nullptr;
        const ScaleGrid *grid = nullptr;
        tmk::TScaleBusComm *comm = nullptr;
        ScaleTransfer *transfer = nullptr;                // identifies each scale
        TransferControl *control = nullptr;
        StatusSink *status = nullptr;
        const DayLog *log = nullptr;
        const tmk::BarcodeElementTable *elements = nullptr;
        BarcodeFormat *format = nullptr;                  // CurrentBarcodeFormat, rebuilt by each block
        bool *useMessage2 = nullptr;                      // the program's message-2 switch, set by each block
        quint16 udpPort = 5001;
        // A message the user must see (another transfer runs).
        std::function<void(const QString &)> message;
    };

    explicit ParameterUpload(Env env) : m_env(std::move(env)) {}

    // The run over rows 1..98. False when it could not start (a transfer runs, or the
    // transport could not be opened) or ended early (no answer to 108, Esc, a settings file
    // that could not be written); every scale read before then has been written.
    bool UploadParameter1Click();

private:
    QString LangStr(const char *key) const { return m_env.language->LangStr(QLatin1String(key)); }
    void line(const QString &text) { m_env.status->addLine(text); }

    Env m_env;
};

} // namespace tmk5824
