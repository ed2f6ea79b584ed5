/*
 * Builds one simulated KM scale at the object's address, loaded with the encoded records of the
 * given sales, then drives the real sales upload against it for grid row 1. The rig, database,
 * grid, report and control are members, so they remain for the test to read after upload returns.
 * sale() fills one record spec for upload's list.
 */
#pragma once
// A sales database and sale list filled by the sales upload itself from one simulated network
// scale, for the report tests. Each user of it picks its own network (127.0.<net>.1).
#include "core/data_module.h"
#include "recording_report.h"
#include "scale_link/sales_upload.h"
#include "scale_link/scale_grid.h"
#include "scale_link/scale_transfer.h"
#include "scale_rig.h"
#include "scale_sim/sales_commands.h"

struct UploadedSales {
    explicit UploadedSales(int net) : address(QStringLiteral("127.0.%1.1").arg(net)) {}

    // Puts the sales on the scale and uploads them; false when the run failed.
    bool upload(const QList<scalesim::SaleSpec> &sales, tmk5824::SalesEdition edition = tmk5824::SalesEdition::Default)
    {
        scalesim::SimScale s;
        s.udpAddress = address;
        s.udpPort = 5001;
        s.model.plu = scalesim::ScaleModel::PluUnlimited;
        s.model.family = scalesim::ScaleModel::KM;
        QList<QByteArray> records;
        for (const auto &spec : sales)
            records << scalesim::encodeSaleRecord(spec);
        scalesim::loadSales(s, records);
        rig.sim.addScale(s);
        // The scale must be added before the rig starts.
        if (!rig.start())
            return false;
        // The database is created before the run that writes the uploaded sales into it.
        dm.dataModuleCreate();
        grid.setText(1, tmk5824::ScaleGrid::ScaleFlag, QStringLiteral("Y"));
        grid.setText(1, tmk5824::ScaleGrid::Name, QStringLiteral("Scale 1"));
        grid.setText(1, tmk5824::ScaleGrid::Address, address);
        tmk5824::SalesUpload::Options o;
        o.workDir = rig.folder.path();
        o.programDir = rig.folder.path();
        o.edition = edition;
        tmk5824::ScaleProfile profile;
        tmk5824::ScaleTransfer transfer(rig.comm, profile, report, rig.folder.path(), tmk::MemoryMap());
        tmk5824::SalesUpload run(rig.comm, transfer, profile, dm, report, report.language, control, o);
        // The run's own result is not enough: row 1 must also be marked 'O' in the report, and a
        // row without any mark counts as failed.
        return run.UploadNewAccountInTurn(grid) && report.marks.value(1) == 'O';
    }

    static scalesim::SaleSpec sale(int lf, int clerk, qint64 totalCents, int grams, const QDateTime &when, int unit = 4,
                                   int quantity = 1)
    {
        scalesim::SaleSpec s;
        s.lfCode = lf;
        s.clerk = clerk;
        // The unit price is fixed at 100 whatever the total, so the total is never derived from
        // it.
        s.unitPrice = 100;
        s.totalPrice = totalCents;
        s.weightCount = grams;
        s.weightUnit = unit;
        s.quantity = quantity;
        s.saleTime = when;
        s.onlineTime = when;
        s.name = "Item " + QByteArray::number(lf);
        return s;
    }

    QString address;
    testsupport::ScaleRig rig;
    // Declared after rig so that rig.folder exists when the database is made in its folder.
    tmk::TDM dm{rig.folder.path()};
    tmk5824::ScaleGrid grid;
    RecordingReport report;
    tmk5824::TransferControl control;
};
