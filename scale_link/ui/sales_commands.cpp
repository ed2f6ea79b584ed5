/*
 * Wires the two sales commands to one helper object that runs a sales upload for the scales in the
 * grid. Each run first takes the transfer lock, then builds a ScaleTransfer and a SalesUpload from
 * the startup values and the window's own transport. When the server flag is set and the upload
 * succeeds, the central server exchange follows, and after that the UpdatePLUInTurn command if the
 * window has it. Each run ends by handing a closing text to the transfer run. The helper is
 * parented to the window, so both commands share it for the window's lifetime.
 */
#include "sales_commands.h"

#include "core/data_module.h"
#include "core/scale_bus_comm.h"
#include "scale_link/central_server_link.h"
#include "scale_link/sales_upload.h"
#include "scale_link/scale_transfer.h"
#include "scale_link/ui/corvex_form.h"
#include "scale_link/ui/status_form.h"

namespace tmk5824 {

namespace {

// The objects the sales commands keep between runs; owned by the window.
class SalesCommands : public QObject {
public:
    // The transport is bound and the data module is built from the program folder once here; every
    // later run reuses both.
    explicit SalesCommands(TCorvexForm &form)
        : QObject(&form), m_form(form), m_comm(form.transport()), m_dm(form.programDir())
    {
    }

    // The upload; with `withServer` then the central server dialogue and the PLU update.
    void run(bool withServer)
    {
        // When the run cannot be acquired, another run holds the transfer lock: the user sees the
        // busy notice and nothing is sent.
        TransferRun run(m_form.transfers(), m_form.statusForm(), m_form.dayLog());
        if (!run.acquired()) {
            m_form.showSystemBusy();
            return;
        }
        tmk::Startup &startup = m_form.startup();
        const tmk::StartupValues &v = startup.values();
        // Done before ScaleTransfer and SalesUpload are built on the transport, so they use the
        // settings as they are now.
        m_form.applyCommSettings();

        SalesUpload::Options o;
        o.workDir = m_form.workDir();
        o.programDir = m_form.programDir();
        o.map = v.memoryMap;
        o.edition = salesEditionFor(v.companyId);
        o.decode.decimals = v.decimalPosition;
        o.decode.lfcodeLen = startup.config().LfcodeLen;
        // Only an exact, case-sensitive "CHINESE" turns this on.
        o.decode.chinese = v.code == QLatin1String("CHINESE");
        o.decode.fullCode = v.isFullCode;
        ScaleTransfer transfer(m_comm, m_form.scaleProfile(), m_form.statusForm(), m_form.programDir(), v.memoryMap);
        SalesUpload upload(m_comm, transfer, m_form.scaleProfile(), m_dm, m_form.statusForm(), startup.language(), m_form.transfers(), o);
        const QString programDir = m_form.programDir();
        // The folder is captured by value, so the loader reads the department rates from it only
        // when the upload calls it.
        upload.setLoadDepartments([programDir] { return LoadDeptRates(programDir); });

        // A failed upload skips the server exchange and the PLU update, but the closing text below
        // is still written.
        bool ok = upload.UploadNewAccountInTurn(m_form.scaleGrid());
        if (withServer && ok) {
            CentralServerLink::Options so;
            so.decimals = v.decimalPosition;
            CentralServerLink link(m_form.workDir(), m_form.statusForm(), startup.language(), so);
            // ok now carries the server result, so UpdatePLUInTurn runs only after both the upload
            // and the exchange succeed, and only when that command is registered.
            ok = link.IPExchangeData(readServerLinkSettings(startup.systemCfg()));
            if (ok && m_form.hasCommand(QStringLiteral("UpdatePLUInTurn")))
                m_form.runCommand(QStringLiteral("UpdatePLUInTurn"));
        }
        // The time of the last upload is written only when a scale's sales came.
        const QString closing =
            upload.scalesUploaded() > 0
                ? m_form.LangStr(withServer ? QStringLiteral("sLastUpdatePLUAndUploadAccount") : QStringLiteral("sLastUploadAccount"))
                : startup.language().text(QStringLiteral("Strings"), QStringLiteral("sNothingUploaded"),
                                          QStringLiteral("No scale was uploaded:"));
        QString error;
        // An error from finishing the run is added as a line to the status window instead of being
        // dropped.
        if (!run.finish(closing, &error))
            m_form.statusForm().addLine(error);
    }

private:
    TCorvexForm &m_form;
    tmk::TScaleBusComm &m_comm; // the window's transport, which closing the status window aborts
    tmk::TDM m_dm;
};

} // namespace

void installSalesCommands(TCorvexForm &form)
{
    // Parented to the window, which deletes it; both lambdas capture the same pointer.
    auto *commands = new SalesCommands(form);
    form.setCommand(QStringLiteral("UploadAccount1"), [commands] { commands->run(false); });
    form.setCommand(QStringLiteral("UpdatePLU2"), [commands] { commands->run(true); });
}

} // namespace tmk5824
