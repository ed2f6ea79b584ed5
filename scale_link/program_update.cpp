/*
 * Sends a scale program file, a factory settings block, or both to the marked scales of the grid.
 * ReadFactoryConfig builds the 256-byte factory block from facconfig.ini. DownloadProgramFile and
 * DownloadFactorySetup load the program bytes into m_program and hand over to runRows, which takes
 * the transfer lock, opens the transport, visits each marked row and ends with summary lines and
 * the day log. updateProgram drives one scale: optional service requests, the begin/connect/begin
 * steps, the blocks by command 15, then the end of the update.
 */
#include "program_update.h"

#include <QScopeGuard>

#include "core/lang_fmt.h"
#include "core/scale_requests.h"
#include "core/base/files.h"
#include "core/file_kinds.h"
#include "core/base/ini_file.h"
#include "core/base/rtl.h"
#include "core/scale_bus_comm.h"
#include "core/scale_packing.h"
#include "scale_link/scale_grid.h"
#include "scale_link/scale_transfer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <optional>

namespace tmk5824 {

int ProgramBlockCount(qint64 length)
{
    // Rounds up: with block size S, a length of S gives 1 block and S+1 gives 2. A zero or
    // negative length gives 0.
    return length <= 0 ? 0 : int((length + kProgramBlockSize - 1) / kProgramBlockSize);
}

QByteArray ProgramBlock(const QByteArray &file, int index, quint16 updateValue)
{
    // For an index past the end of the file this is empty, and the block becomes all 0xFF; a short
    // last block is padded with 0xFF to full size.
    QByteArray block = file.mid(qsizetype(index) * kProgramBlockSize, kProgramBlockSize);
    block.append(QByteArray(kProgramBlockSize - block.size(), char(0xFF)));
    // Only the last block carries the update value, low byte at 254 and high byte at 255. For
    // 0x1234 that is 0x34 then 0x12, in place of whatever file or padding bytes stood there.
    if (index == ProgramBlockCount(file.size()) - 1) {
        block[254] = char(updateValue & 0xFF);
        block[255] = char(updateValue >> 8);
    }
    return block;
}

bool IsDayCodeMode(const ScaleGrid &grid, quint16 seed, const QDate &today)
{
    // An empty or non-numeric department cell counts as 99999. Day-code mode is on only when the
    // number equals DayCode of the seed and today's date.
    const int number = tmk::rtl::tryStrToInt(grid.text(kDayCodeRow, ScaleGrid::Dept).trimmed()).value_or(99999);
    return number == int(tmk::DayCode(seed, today));
}

QString factoryByteKey(int n)
{
    // Pads the number with trailing spaces to three characters: 7 gives "byte[7  ]" and 123 gives
    // "byte[123]".
    return QStringLiteral("byte[") + QString::number(n).leftJustified(3, u' ') + u']';
}

FactoryConfig ReadFactoryConfig(const QString &programDir)
{
    FactoryConfig c;
    // Without a facconfig.ini the block is the mark in byte 0 followed by 255 zeros, and no
    // program file is named.
    c.block = QByteArray(256, '\0');
    c.block[0] = char(kFactoryBlockMark);
    const QString path = tmk::files::findNoCase(programDir, QStringLiteral("facconfig.ini"));
    if (!QFileInfo(path).isFile())
        return c;
    const tmk::IniFile ini(path);
    const QString sec = QStringLiteral("factory");
    // A program path is taken only while IsDownkDownProg is on, which is also the case when the
    // key is missing. The path is mapped against the program folder.
    if (ini.readBool(sec, QStringLiteral("IsDownkDownProg"), true)) {
        const QString bin = ini.readString(sec, QStringLiteral("binFilePath"), QString()).trimmed();
        if (!bin.isEmpty())
            c.programFile = tmk::files::mapWindowsPath(bin, programDir);
    }
    // Only the low eight bits of a number are kept, so 300 sends 44 and -1 sends 0xFF. An empty
    // key gives 0 without a note; non-numeric text gives 0 and a line in problems.
    for (int n = 1; n <= 255; ++n) {
        const QString key = factoryByteKey(n);
        const QString text = ini.readString(sec, key, QString()).trimmed();
        const std::optional<int> v = tmk::rtl::tryStrToInt(text);
        if (!text.isEmpty() && !v)
            c.problems << QStringLiteral("facconfig.ini: %1 holds \"%2\", which is no number; 0 is sent.").arg(key, text);
        c.block[n] = char(v.value_or(0) & 0xFF);
    }
    return c;
}

// --- the runs ---------------------------------------------------------------------------------------

ProgramUpdateRuns::ProgramUpdateRuns(Env env) : m_env(std::move(env)) {}

QString ProgramUpdateRuns::LangStr(const char *key) const
{
    const QString id = QLatin1String(key);
    const QString text = m_env.language ? m_env.language->LangStr(id) : id;
    // The language file gives back the id itself when it has no text for it. Only then is the
    // built-in English table tried, and an id found in neither comes back unchanged. Without a
    // language file every key takes this path.
    if (text != id)
        return text;
    // Texts that a language file of older releases may not hold.
    static const struct {
        const char *id, *text;
    } fallback[] = {
        {"sDeptment", "Department:"}, {"sLabelScale", "Scale:"}, {"sSerialNo", "S/N:"}, {"sStartAt", "Start at:"},
        {"sConnect", "Connect"}, {"sDisconnect", "Disconnect"}, {"sError", "Error"}, {"sOK", "OK"},
        {"sInvalidSerialNo", "Invalid serial number!"}, {"sCommunicateError", "Communicate error!"},
        {"sUpdate", "Update"}, {"sUpdateProgram", "Update program"}, {"sLastUpdate", "Last update program time:"},
        {"sProgramInfo", "Program version:%d  Update value:%d"}, {"sSystemBusy", "The system is busy, please try again later!"},
    };
    for (const auto &f : fallback)
        if (id == QLatin1String(f.id))
            return QString::fromUtf8(f.text);
    return text;
}

QString ProgramUpdateRuns::said(const char *key, const char *english, std::initializer_list<tmk::rtl::FmtArg> args) const
{
    return tmk::LangFmtOr(m_env.language, QLatin1String(key), QString::fromUtf8(english), args);
}

QString ProgramUpdateRuns::noScaleSelectedText() const
{
    return said("sNoScaleToUpdate",
                "No scale is selected: mark the scales to update with \"Y\" and give their addresses.", {});
}

QStringList ProgramUpdateRuns::rowsToServe(const ScaleGrid &grid) const
{
    QStringList rows;
    // Only rows whose flag is exactly "Y" and whose address is not empty are listed; the address
    // is shown under the serial-number label.
    for (int row = 1; row <= ScaleGrid::RowCount; ++row) {
        const QString address = grid.text(row, ScaleGrid::Address);
        if (grid.text(row, ScaleGrid::ScaleFlag) != QLatin1String("Y") || address.isEmpty())
            continue;
        rows << QStringLiteral("Row %1  %2%3  %4%5  %6%7")
                    .arg(row)
                    .arg(LangStr("sSerialNo"), address, LangStr("sDeptment"), grid.text(row, ScaleGrid::Dept),
                         LangStr("sLabelScale"), grid.text(row, ScaleGrid::Name));
    }
    return rows;
}

int ProgramUpdateRuns::SendDataBlock(quint8 command, quint8 addressLow, int length, const QByteArray &data,
                                     quint8 addressHigh)
{
    // The length is the smaller of `length` and the data size, held to 0..256. The address joins
    // the two bytes, so high 1 and low 44 give 300. The result is 0 when sendRecord succeeds and
    // -1 otherwise.
    const int n = qBound(0, qMin(length, int(data.size())), 256);
    return tmk::req::sendRecord(*m_env.comm, command, quint16(addressHigh * 256 + addressLow), data.left(n)) ? 0 : -1;
}

// Only whether the scale answered matters; the three code bytes are sent as the request's data.
bool ProgramUpdateRuns::serviceRequest(quint8 sub, const quint8 (&code)[3])
{
    // The same sub-codes as the firmware word and block reads, with a service code as data.
    return tmk::req::readSub(*m_env.comm, sub, QByteArrayView(reinterpret_cast<const char *>(code), 3)).has_value();
}

bool ProgramUpdateRuns::DownloadProgramFile(const ScaleGrid &grid, const QString &fileName, bool withFactoryRequest)
{
    QString why;
    // When the file cannot be read, nothing is sent and no lock is taken; m_error names the file
    // and the reason.
    if (!tmk::files::readAll(fileName, m_program, &why, tmk::kinds::scaleProgram())) {
        m_program.clear();
        m_error = QStringLiteral("The program file %1 cannot be read: %2").arg(QDir::toNativeSeparators(fileName), why);
        return false;
    }
    return runRows(Kind::Program, grid, nullptr, fileName, withFactoryRequest);
}

bool ProgramUpdateRuns::DownloadFactorySetup(const ScaleGrid &grid, const QByteArray &block, const QString &programFile,
                                             const QStringList &notes)
{
    m_notes = notes;
    // The notes belong to this run only, and the guard clears them on every return.
    const auto forget = qScopeGuard([this] { m_notes.clear(); });
    QString sent;
    m_program.clear();
    // An unreadable program file is dropped without a message. `sent` then stays empty, and the
    // run sends the factory block alone.
    if (!programFile.isEmpty()) {
        if (tmk::files::readAll(programFile, m_program, nullptr, tmk::kinds::scaleProgram()))
            sent = programFile;
        else
            m_program.clear();
    }
    return runRows(Kind::Factory, grid, &block, sent, false);
}

bool ProgramUpdateRuns::runRows(Kind kind, const ScaleGrid &grid, const QByteArray *factoryBlock,
                                const QString &programFile, bool withFactoryRequest)
{
    m_error.clear();
    TransferControl &control = *m_env.control;
    const RunText text = [this](const char *key) { return LangStr(key); };
    // The lock is checked before the transport opens and taken by TransferRun after it. If the
    // lock is lost in between, the transport is closed again before returning.
    if (!lockFreeOrTellBusy(control, [this](const QString &busy) { m_error = busy; }, text))
        return false;
    // Day-code mode is decided once per run, from the date at its start.
    const bool dayCodeMode = IsDayCodeMode(grid, m_env.dayCodeSeed, now().date());
    control.clearAbort();
    tmk::TScaleBusComm &c = *m_env.comm;
    c.setBroadCast(false);
    const tmk::TMode runMode = IsSerialAddressInList(grid) ? tmk::tmCOM : tmk::tmTCPIP;
    c.setMode(runMode);
    if (!c.SetActive(1, QString(), m_env.udpPort)) {
        m_error = c.lastStatus();
        return false;
    }
    c.setPort(m_env.udpPort);
    TransferRun run(control, *m_env.status, *m_env.log);   // shows the status window
    if (!run.acquired()) {
        c.SetActive(0, QString(), m_env.udpPort);
        m_error = systemBusyText(text);
        return false;
    }
    for (const QString &note : std::as_const(m_notes))
        run.line(note);
    // A program run always sends the program; a factory run sends it only when a readable program
    // file was given.
    const bool withProgram = kind == Kind::Program || !programFile.isEmpty();

    // No identification: the scale is connected and updated; the update lets it go itself.
    PerScaleRules rules;
    rules.dashes = kind == Kind::Program ? 58 : 44;
    rules.clock = [this] { return now(); };
    const ScaleWalk walk{c, nullptr, grid, *m_env.status, [this](const char *key) { return LangStr(key); }, control, m_env.udpPort};
    const WalkResult walked = forEachMarkedScale(walk, rules, [&](MarkedScale &scale) {
        const int row = scale.row;
        bool factoryRefused = false;
        // The factory block goes first, as command 80 at address 0. Without a program the visit
        // ends here. With one, the program is still sent after a refused block.
        if (kind == Kind::Factory) {
            if (SendDataBlock(80, 0, 256, *factoryBlock, 0) == 0) {
                run.line(QStringLiteral("下载工厂参数成功!"));
            } else {
                factoryRefused = true;
                run.mark(row, MarkError);
                run.line(said("sFactoryBlockRefused", "The scale did not take the factory block.", {}));
            }
            if (!withProgram) {
                if (factoryRefused)
                    return Visit::DoneFailed;
                run.mark(row, MarkOk);
                run.line(LangStr("sOK"));
                return Visit::Done;
            }
        }
        const bool ok = updateProgram(run, row, scale.target.serialNumber, kind == Kind::Factory || withFactoryRequest,
                                      dayCodeMode);
        // On success updateProgram has already marked the row OK, so the error mark must be set
        // again afterwards.
        if (ok && factoryRefused)
            run.mark(row, MarkError);   // the program went in, the factory block did not
        return ok && !factoryRefused ? Visit::Done : Visit::DoneFailed;
    });
    c.setMode(runMode);
    c.SetActive(0, QString(), m_env.udpPort);
    // The notice that no scale was served is given only for a program run.
    if (!walked.served && kind == Kind::Program)
        run.line(noScaleSelectedText());

    run.line(QString());
    run.line(QString());
    run.line(LangStr("sLastUpdate") + stamp());
    if (withProgram)
        run.line(tmk::rtl::format(LangStr("sProgramInfo"), {kProgramVersion, int(kProgramUpdateValue)}));
    if (kind == Kind::Program) {
        run.line(QString(58, u'*'));
        run.line(QString(58, u'*'));
    } else {
        run.line(QString(47, u'*'));
        // Only a factory run that sent a program waits, and only when m_env.pause is set.
        if (withProgram && m_env.pause)
            m_env.pause(10000);   // the scales restart with their new program
    }
    m_program.clear();
    m_env.log->append(m_env.status->lines());
    // Returns true once the run has started. A scale that failed shows only through its row mark
    // and the status lines.
    return true;
}

bool ProgramUpdateRuns::updateProgram(TransferRun &run, int row, quint32 address, bool withFactoryRequest,
                                      bool dayCodeMode)
{
    tmk::TScaleBusComm &c = *m_env.comm;
    const auto fail = [&](const QString &text) {
        run.mark(row, MarkError);
        run.line(text);
        return false;
    };
    const QString connectError = LangStr("sConnect") + QStringLiteral("...") + LangStr("sError");
    // The order is fixed: the factory service request, the day-code request, then
    // BeginProgramUpdate, ConnectScale and BeginProgramUpdate again. The first failure marks the
    // row as an error and ends this scale.
    if (withFactoryRequest && !serviceRequest(kFactoryServiceSub, kFactoryServiceCode))
        return fail(connectError);
    if (dayCodeMode && !serviceRequest(kDayCodeServiceSub, kDayCodeServiceCode))
        return fail(connectError);
    if (!c.BeginProgramUpdate(kProgramUpdateValue) || !c.ConnectScale(address)
        || !c.BeginProgramUpdate(kProgramUpdateValue))
        return fail(connectError);

    run.line(LangStr("sUpdateProgram") + QStringLiteral("..."));
    const int n = ProgramBlockCount(m_program.size());
    // Every block, skipped ones included, advances the progress count, and m_env.pump runs once
    // per block when it is set. Blocks before kFirstProgramBlock are never sent.
    for (int i = 0; i < n; ++i) {
        run.count(LangStr("sUpdate"), i + 1, n);
        if (m_env.pump)
            m_env.pump();
        if (i < kFirstProgramBlock)
            continue;
        // Block i goes as command 15 at address i, split into its low and high bytes. A refusal
        // stops this scale, and the message gives i and the last index n-1.
        if (SendDataBlock(15, quint8(i & 0xFF), kProgramBlockSize, ProgramBlock(m_program, i, kProgramUpdateValue),
                          quint8(i >> 8))
            != 0) {
            fail(LangStr("sCommunicateError"));
            run.line(said("sProgramBlockRefused",
                          "Block %d of %d was not taken: the scale's program is incomplete and must be sent again.",
                          {i, n - 1}));
            return false;
        }
    }
    run.line(LangStr("sDisconnect") + QStringLiteral("..."));
    // The row is marked OK only after EndProgramUpdate succeeds.
    if (!c.EndProgramUpdate(kProgramUpdateValue))
        return fail(LangStr("sDisconnect") + QStringLiteral("...") + LangStr("sError"));
    run.mark(row, MarkOk);
    run.line(LangStr("sOK"));
    return true;
}

} // namespace tmk5824
