#include "scale_link/parameter_upload.h"

#include "core/scale_requests.h"
#include "core/transfer_confirm.h"
#include "core/scale_bus_comm.h"
#include "core/scale_packing.h"
#include "scale_link/scale_grid.h"
#include "scale_link/scale_transfer.h"

#include <QDateTime>
#include <algorithm>

namespace tmk5824 {

bool ParameterUpload::UploadParameter1Click()
{
    TransferControl &control = *m_env.control;
    TransferRun frame(control, *m_env.status, *m_env.log);
    if (!frame.acquiredOrTellBusy(m_env.message, *m_env.language))
        return false;
    control.clearAbort();
    tmk::TScaleBusComm &comm = *m_env.comm;
    const ScaleGrid &grid = *m_env.grid;
    const tmk::TMode runMode = IsSerialAddressInList(grid) ? tmk::tmCOM : tmk::tmTCPIP;
    comm.setBroadCast(false);
    comm.setMode(runMode);
    if (!comm.SetActive(1, comm.host(), m_env.udpPort)) {
        line(comm.lastStatus());
        return false;
    }

    // A failed disconnect, or a block that did not come or could not be kept, ends the run.
    PerScaleRules rules;
    rules.disconnectErrorEndsRun = true;
    const ScaleWalk walk{comm, m_env.transfer, grid, *m_env.status, [this](const char *key) { return LangStr(key); }, control, m_env.udpPort};
    const WalkResult walked = forEachMarkedScale(walk, rules, [&](MarkedScale &) {
        line(QString::fromLatin1(kUploadParameterName));
        // The function-settings block: command 108 with 6Ch in data byte 0.
        const std::optional<QByteArray> answer = tmk::confirm::readConfirmed(
            comm, [&] { return tmk::req::readRecord(comm, 108, 0, QByteArray(1, char(0x6C))); });
        if (!answer) {
            // No block came: the run ends here, but the scale is let go, the port closed and
            // the run logged like any other.
            line(LangStr("sCommunicateError"));
            line(comm.lastStatus());
            return Visit::EndRun;
        }
        QStringList warnings;
        QString error;
        const QByteArray block = answer->left(kFunctionDataSize);
        const bool kept = UpLoadFunction(m_env.programDir, *m_env.cfg, block, *m_env.elements, *m_env.format, &error,
                                         &warnings, m_env.language);
        if (!kept)
            line(error);
        else if (m_env.useMessage2)
            *m_env.useMessage2 = m_env.cfg->readBool(QStringLiteral("Default"), QStringLiteral("Use Message2"), false);
        for (const QString &w : warnings)
            line(w);
        return kept ? Visit::Ok : Visit::EndRun;
    });
    const bool completed = !walked.ended;

    comm.setMode(runMode);
    comm.SetActive(0, comm.host(), m_env.udpPort);
    QString logError;
    // The parameter upload closes with the same line as the sales upload.
    const QString closing = m_env.language->LangStr(QStringLiteral("sLastUploadAccount"));
    if (!frame.finish(closing, &logError))
        line(logError);
    return completed && !frame.aborted();
}

} // namespace tmk5824
