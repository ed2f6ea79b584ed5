#include "scale_link/parameter_upload.h"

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
    if (!frame.acquired()) {
        if (m_env.message)
            m_env.message(LangStr("sSystemBusy"));
        return false;
    }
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

    bool completed = true;
    for (int row = 1; row <= ScaleGrid::RowCount; ++row) {
        const tmk::LinkTarget target = grid.target(row);
        const QString addressText = target.text;
        if (grid.text(row, ScaleGrid::ScaleFlag) != QLatin1String("Y") || addressText.isEmpty()) {
            frame.mark(row, MarkSkipped);
            continue;
        }
        line(QString(58, u'-'));
        line(LangStr("sDeptment") + grid.text(row, ScaleGrid::Dept));
        line(LangStr("sLabelScale") + grid.text(row, ScaleGrid::Name));
        if (!target.usable()) {
            line(LangStr("sInvalidSerialNo"));
            frame.mark(row, MarkSkipped);
            line(target.refusal());
            continue;
        }
        target.applyTo(comm, m_env.udpPort);
        const std::optional<quint32> address = target.serialNumber;
        line(LangStr("sSerialNo") + addressText);
        line(QString());
        line(QString());
        line(LangStr("sStartAt") + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        frame.mark(row, MarkBusy);
        line(LangStr("sConnect") + QStringLiteral("..."));
        if (!comm.ConnectScale(*address)) {
            frame.mark(row, MarkError);
            line(LangStr("sConnect") + QStringLiteral("...") + LangStr("sError"));
            if (frame.aborted())
                break;
            continue;
        }
        if (!m_env.transfer->IdentifyScale()) {
            frame.mark(row, MarkError);
            line(LangStr("sCommunicateError"));
            if (frame.aborted())
                break;
            continue;
        }
        line(QString::fromLatin1(kUploadParameterName));
        std::fill(comm.FData.begin(), comm.FData.end(), quint8(0));
        comm.FData[0] = 0x6C;
        bool stop = false;
        QString error;
        if (!comm.ReadRecord(108, 0)) {
            // No block came: the run ends here, but the scale is let go, the port closed and
            // the run logged like any other.
            line(LangStr("sCommunicateError"));
            line(comm.lastStatus());
            stop = true;
        } else {
            QStringList warnings;
            const QByteArray block(reinterpret_cast<const char *>(comm.FData.data()), kFunctionDataSize);
            if (!UpLoadFunction(m_env.programDir, *m_env.cfg, block, *m_env.elements, *m_env.format, &error, &warnings)) {
                line(error);
                stop = true;
            }
            for (const QString &w : warnings)
                line(w);
        }
        line(LangStr("sDisconnect") + QStringLiteral("..."));
        if (!comm.DisconnectScale(*address)) {
            frame.mark(row, MarkError);
            line(LangStr("sDisconnect") + QStringLiteral("...") + LangStr("sError"));
            completed = false;
            break;
        }
        if (stop) {
            frame.mark(row, MarkError);
            completed = false;
            break;
        }
        frame.mark(row, MarkOk);
        line(LangStr("sOK"));
    }

    comm.setMode(runMode);
    comm.SetActive(0, comm.host(), m_env.udpPort);
    QString logError;
    // Not a text of the built-in table: a language file may carry it, English otherwise.
    const QString closing = m_env.language->text(QStringLiteral("Strings"), QStringLiteral("sLastUploadParameter"),
                                                 QStringLiteral("Last upload parameter time:"));
    if (!frame.finish(closing, &logError))
        line(logError);
    return completed && !frame.aborted();
}

} // namespace tmk5824
