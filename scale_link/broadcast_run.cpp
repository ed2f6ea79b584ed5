/*
 * Sends download images to many scales on the serial bus at once in broadcast mode, then checks
 * each scale and logs what it got. run takes the transfer lock and asks for confirmation. It lists
 * the serial numbers of the chosen grid rows into the transport's FScales. prepare then builds the
 * image files and the ordered item list. Each pass connects, clears the PLU and message ranges
 * when PLUs go out, sends every item record by record, flushes, asks each broadcast entry for its
 * state, disconnects and writes the log. Scales that answered OK are emptied from FScales, so
 * later passes retry only the others.
 */
#include "broadcast_run.h"

#include "scale_link/data_downloads.h"

#include "core/lang_fmt.h"
#include "core/scale_requests.h"
#include "core/base/ansi_codec.h"
#include "core/base/files.h"
#include "core/file_kinds.h"
#include "core/base/ini_file.h"
#include "core/base/rtl.h"
#include "core/scale_bus_comm.h"
#include "core/scale_packing.h"
#include "core/scale_record.h"
#include "core/font_codes.h"
#include "scale_link/font_libraries.h"
#include "scale_link/label_images.h"
#include "scale_link/scale_grid.h"
#include "scale_link/transfer_run.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <algorithm>
#include <climits>

namespace tmk5824 {

using tmk::TScaleBusComm;

namespace {

// A record image is cut into kRecordSize pieces and any other image into kDataSize pieces; see
// sendItem.
constexpr int kRecordSize = tmk::wire::kRecordSize;
constexpr int kDataSize = tmk::wire::kDataSize;
constexpr int kSentTimes = 3;   // connect and disconnect records go out three times

// The status lines of the image builders; the broadcast has no status window, so what they
// say is shown to the user when a build fails.
class CollectingSink : public StatusSink {
public:
    // Clearing at the start of a run keeps the lines of an earlier build out of what is shown.
    void beginRun() override { m_lines.clear(); }
    void setRowMark(int, char) override {}
    void addLine(const QString &text) override { m_lines << text; }
    void showCount(const QString &text, int current, int total) override
    {
        // From the second count on, the last line is replaced rather than added to. For example,
        // showCount(..., 1, 5) appends a line, and showCount(..., 2, 5) then removes it and
        // appends its own.
        if (current >= 2 && !m_lines.isEmpty())
            m_lines.removeLast();
        m_lines << countLine(text, current, total);
    }
    QStringList lines() const override { return m_lines; }

private:
    QStringList m_lines;
};

// The fixed format gives the start and end times of the log.
QString stamp(const QDateTime &t) { return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

// "S/N:" and the serial number right-aligned in 15 places.
QString serialField(qint32 serial)
{
    // The cast makes a negative serial print as its unsigned value. Serial 1234 gives "S/N:",
    // eleven spaces and "1234".
    return QStringLiteral("S/N:") + QString::number(quint32(serial)).rightJustified(15, u' ');
}

} // namespace

// Takes the files of the first row flagged "Y" that has an address. A filled cell is resolved in
// the work folder, and an empty cell gives an empty path. Without such a row only keyFile is
// cleared, the other fields keep their values, and the result is false.
bool BroadcastFilesFromGrid(const ScaleGrid &grid, const QString &workDir, BroadcastRowFiles &files)
{
    const auto inWork = [&](int row, int col) {
        const QString cell = grid.text(row, col).trimmed();
        return cell.isEmpty() ? QString() : QDir(workDir).filePath(cell);
    };
    for (int row = 1; row <= ScaleGrid::RowCount; ++row) {
        if (grid.cell(row, ScaleGrid::ScaleFlag) != "Y" || grid.cell(row, ScaleGrid::Address).trimmed().isEmpty())
            continue;
        files.pluFile = inWork(row, ScaleGrid::PluFile);
        files.labelD0File = inWork(row, ScaleGrid::LabelD0);
        files.labelD1File = inWork(row, ScaleGrid::LabelD1);
        files.keyFile = inWork(row, ScaleGrid::KeyFile);
        return true;
    }
    files.keyFile.clear();
    return false;
}

// Walks the rows in grid order. Every flagged row with an address either adds one serial number or
// one refusal line, and at most kBroadcastEntries serials are taken.
BroadcastListing BroadcastScaleList(const ScaleGrid &grid, const tmk::LanguageFile *language)
{
    BroadcastListing list;
    // The text of the language file under `id`, or the English text when the file has none, filled
    // with `args`.
    const auto told = [language](const char *id, const char *english, std::initializer_list<tmk::rtl::FmtArg> args) {
        return tmk::LangFmtOr(language, QLatin1String(id), QString::fromUtf8(english), args);
    };
    for (int row = 1; row <= ScaleGrid::RowCount; ++row) {
        const tmk::LinkTarget target = grid.target(row);
        const QString address = target.text;
        if (grid.cell(row, ScaleGrid::ScaleFlag) != "Y" || address.isEmpty())
            continue;
        if (!target.usable()) {
            list.refused << told("sBroadcastRowNoAddress",
                                 "Row %d (%s): \"%s\" is no usable scale address; nothing is sent to it.",
                                 {row, address, address});
            continue;
        }
        // The broadcast list holds serial numbers only: a network scale is entered under the
        // default number, as its address read as a serial number gives it.
        const std::optional<quint32> serial = target.isNetwork() ? tmk::kDefaultScaleAddress : target.serialNumber;
        // Zero is refused because a zero Serial marks a free entry of FScales, which run counts as
        // already done.
        if (*serial == 0) {
            list.refused << told("sBroadcastRowNoSerial", "Row %d (%s): not a serial number; the row does not take part.",
                                 {row, address});
            continue;
        }
        // Rows past the limit are refused one by one rather than cutting the list silently.
        if (list.serials.size() >= TScaleBusComm::kBroadcastEntries) {
            list.refused << told("sBroadcastRowBeyond",
                                 "Row %d (%s): a broadcast reaches at most %d scales; the row does not take part.",
                                 {row, address, TScaleBusComm::kBroadcastEntries});
            continue;
        }
        list.serials << *serial;
    }
    return list;
}

// Builds the log of one pass: a blank line, the pass counter, the start and end times, the files
// sent, and one result line per entry with a positive serial. For example, serial 1234 in state 1
// with Counter 40 of 42 sent records gives the serial field, a tab and "OK!\t40/42".
QStringList BroadcastLogLines(const BroadcastPassReport &r, const std::array<tmk::TBroadcastScale, TScaleBusComm::kBroadcastEntries> &scales,
                              const tmk::LanguageFile &language)
{
    const auto L = [&](const char *id) { return language.LangStr(QLatin1String(id)); };
    QStringList lines{QString(), L("sBroadcastcounter") + QString::number(r.pass), L("sBroadcaststarttime"),
                      stamp(r.started), L("sBroadcastendtime"), stamp(r.ended), QStringLiteral(">>") + L("sBroadcastdata")};
    lines << r.files;
    lines << L("sBroadcastresult");
    for (const tmk::TBroadcastScale &s : scales) {
        // Entries emptied after an earlier OK, and the unused ones, leave no line.
        if (s.Serial <= 0)
            continue;
        const QString head = serialField(s.Serial) + u'\t';
        switch (s.State) {
        case 1:
            lines << head + QStringLiteral("OK!\t%1/%2").arg(s.Counter).arg(r.sent);
            break;
        case 2:
            lines << head + L("sCommunicateError");
            break;
        case 3:
            lines << head + L("sDataError") + QStringLiteral("\t%1/%2").arg(s.Counter).arg(r.sent);
            break;
        default:
            lines << head + L("sNotcheck");
            break;
        }
    }
    return lines;
}

// ---------------------------------------------------------------- the command

BroadcastRun::BroadcastRun(Env env) : m_env(std::move(env))
{
    // Without a clock of its own the run reads the system time.
    if (!m_env.clock)
        m_env.clock = [] { return QDateTime::currentDateTime(); };
    // The function image is built in the run's language unless another one was given.
    if (!m_env.function.language)
        m_env.function.language = m_env.language;
}

QString BroadcastRun::logPath() const
{
    return QDir(m_env.workDir).filePath(QLatin1String(kBroadcastLogName));
}

// Empty texts are dropped, and without a message callback nothing is shown.
void BroadcastRun::tell(const QString &text)
{
    if (m_env.message && !text.isEmpty())
        m_env.message(text);
}

// Returns false when the lock is busy, the user declines, no scale takes part, or preparing or a
// pass fails. Returns true once every scale answered OK or the user stops repeating.
bool BroadcastRun::run(const BroadcastChoice &choice)
{
    m_passes = 0;
    TransferControl &control = *m_env.control;
    if (!takeLockOrTellBusy(control, [this](const QString &busy) { tell(busy); },
                            [this](const char *key) { return LangStr(key); }))
        return false;
    // The transport leaves broadcast mode with the command, so that no later exchange of a run
    // that does not set the mode itself goes out unanswered.
    struct Release {
        TransferControl &c;
        TScaleBusComm &comm;
        // The destructor runs on every return after the lock was taken, the early ones included,
        // so the lock is always ended.
        ~Release()
        {
            comm.setBroadCast(false);
            c.end();
        }
    } release{control, *m_env.comm};
    // Clearing the abort keeps a cancel left from an earlier command from stopping this one.
    control.clearAbort();

    // Declining returns false; the Release above still ends the lock.
    if (!m_env.ask(LangStr("sStopResponding"), QString(), true))
        return false;

    // Who takes part: only scales on the serial bus with a serial number, 56 at most.
    const BroadcastListing listing = BroadcastScaleList(*m_env.grid, m_env.language);
    // Refused rows are only reported; the other rows still take part.
    if (!listing.refused.isEmpty())
        tell(listing.refused.join(u'\n'));
    if (listing.serials.isEmpty()) {
        tell(tmk::LangFmtOr(m_env.language, QStringLiteral("sBroadcastNoSerialScale"),
                                       QStringLiteral("No selected scale on the serial bus: nothing was broadcast."), {}));
        return false;
    }

    QList<int> items;
    if (!prepare(choice, items))
        return false;

    TScaleBusComm &comm = *m_env.comm;
    // Every entry is reset, and the first entries then get the serials in list order. The rest
    // keep Serial 0 and count as free.
    comm.FScales.fill(tmk::TBroadcastScale{});
    for (int i = 0; i < listing.serials.size(); ++i)
        comm.FScales[size_t(i)].Serial = qint32(listing.serials[i]);

    // Taken once, so every pass's report shows the start of the whole run.
    const QDateTime started = m_env.clock();
    for (int number = 0;; ++number) {
        // Pass 0 is the first, so its log truncates the file and later passes append.
        if (!pass(number, items, started, number == 0))
            return false;
        m_passes = number + 1;
        // An entry still holding a serial is one that has not answered OK yet, because pass
        // empties the OK entries.
        const bool remaining = std::any_of(comm.FScales.begin(), comm.FScales.end(),
                                           [](const tmk::TBroadcastScale &s) { return s.Serial != 0; });
        // With scales left, passes go on silently until every third pass. For example, after
        // passes 1 and 2 the loop continues, and after pass 3 (m_passes 3) the log is opened and
        // the user is asked.
        if (remaining && m_passes % 3 != 0)
            continue;
        if (m_env.openLog)
            m_env.openLog(logPath());
        if (!remaining)
            return true;
        // Declining another round ends the run as a success; the log has already been opened.
        if (!m_env.ask(LangStr("sBroadcastAgain"), LangStr("sBroadcastdata"), false))
            return true;
    }
}

// ---------------------------------------------------------------- the images

bool BroadcastRun::prepare(const BroadcastChoice &choice, QList<int> &items)
{
    // The order of `items` is the order in which pass sends the images.
    items.clear();
    m_pluSent = false;
    // The scale type as identification of a 197-message scale of 1024 or 5120 PLUs gives it:
    // the identification block such a scale answers read into the profile, so no value of an
    // earlier scale of another family stays behind.
    ScaleProfile &p = *m_env.profile;
    // The block stays all zero for the 1024 type. For the 5120 type byte n, from n = 1, holds 256
    // − n, so byte 1 is 255 and byte 2 is 254.
    QByteArray block(kDataSize, '\0');
    if (choice.type5120)
        for (int n = 1; n < kDataSize; ++n)
            block[n] = char(256 - n);
    ApplyIdentification(p, block, m_env.fonts ? m_env.fonts->loadedCount() : 0);
    // MessageBase depends on the PluType that ApplyIdentification has just set, so it must come
    // after it.
    p.MessageBase = MessageBaseFor(p.PluType, m_env.images.map);

    const QString dir = m_env.programDir;
    if (choice.functionSet) {
        QString error;
        QStringList warnings;
        // The old function image is deleted first, so the file present afterwards is the one just
        // built.
        QFile::remove(QDir(dir).filePath(QLatin1String(kFunctionImageFile)));
        if (!PrepareFunction(dir, *m_env.cfg, QString(), false, m_env.function, m_env.barcodeFormat, *m_env.elements,
                             m_env.clock(), &error, &warnings)) {
            tell(error);
            return false;
        }
        if (!warnings.isEmpty())
            tell(warnings.join(u'\n'));
        items << ImgFunction;
    }
    // A name typed into the dialog without a folder is one of the work folder.
    const auto resolve = [this](const QString &file) {
        // Empty and absolute names stay as they are, and any other name is mapped into the work
        // folder.
        return file.isEmpty() || QFileInfo(file).isAbsolute() ? file : tmk::files::mapWindowsPath(file, m_env.workDir);
    };
    const QString pluFile = resolve(choice.pluFile);
    // A missing PLU file skips the PLU items without an error.
    if (choice.plu && !pluFile.isEmpty() && QFileInfo(pluFile).isFile()) {
        if (!buildPlu(pluFile))
            return false;
        // m_pluSent makes every pass clear the PLU and message ranges before sending.
        m_pluSent = true;
        items << ImgPlu << ImgMessage;
        if (m_env.images.chinese())
            items << ImgUserFont << ImgUserIndex;
    }
    // An unchosen label or a missing label file skips the item and returns true. Labels 6 and 7
    // are built for D0 and D1.
    const auto label = [&](bool chosen, const QString &name, int number, int item) {
        const QString file = resolve(name);
        if (!chosen || file.isEmpty() || !QFileInfo(file).isFile())
            return true;
        QString error;
        if (!BuildLabelImages(dir, file, number, p, m_env.images.map, &error, m_env.images.unitOnUnitPrice, m_env.language)) {
            tell(error);
            return false;
        }
        items << item;
        return true;
    };
    if (!label(choice.labelD0, choice.labelD0File, 6, ImgLabelD0) || !label(choice.labelD1, choice.labelD1File, 7, ImgLabelD1))
        return false;
    if (choice.singleByteFonts) {
        // Items 0..6 are built where their files are missing; items 0..3 are sent.
        if (!m_env.fixedFontLib && !m_env.libraries->MakeScaleFonts(0, 6)) {
            tell(m_env.libraries->lastError());
            return false;
        }
        items << Img8x16 << Img8x24 << Img16x32 << Img12x24;
    }
    if (choice.doubleByteFont) {
        if (!buildLfzk())
            return false;
        items << ImgLfzk;
    }
    if (choice.clearAccount) {
        QString error;
        if (!PrepareClearAccount(m_env.programDir, &error)) {
            tell(error);
            return false;
        }
        items << ImgClearAccount;
    }
    if (choice.userWeightUnit) {
        if (!buildUnits())
            return false;
        items << ImgUnits;
    }
    return true;
}

// A TXP file, or a name without extension, is read as a PLU sheet and checked for containing any
// PLU. Every other file goes straight to BuildPLUImage. On failure the builder's collected lines
// are shown.
bool BroadcastRun::buildPlu(const QString &file)
{
    CollectingSink sink;
    ImageBuilder builder(m_env.programDir, m_env.images, *m_env.profile, *m_env.fonts, sink, *m_env.language);
    const QString ext = QFileInfo(file).suffix().toUpper();
    bool built = false;
    if (ext == QLatin1String("TXP") || ext.isEmpty()) {
        bool readable = false;
        const QList<tmk::TPlu> plus = builder.readSheetPlus(file, &readable);
        built = readable && builder.BuildPLUImage(file, plus);
        // No PLU to send: an empty image would only wipe the scales.
        if (const QString refusal = noPluRefusal(*m_env.language, file, plus); built && !refusal.isEmpty()) {
            sink.addLine(refusal);
            built = false;
        }
    } else {
        built = builder.BuildPLUImage(file);
    }
    if (!built) {
        tell(sink.lines().join(u'\n'));
        return false;
    }
    // An incomplete image still returns true after its lines are shown.
    if (builder.incomplete())   // what did not fit the scales is said; the rest goes
        tell(sink.lines().join(u'\n'));
    return true;
}

// An existing LFZK.FNT is kept when it is fixed or when the user declines regenerating it.
// Otherwise it is built from the loaded font codes up to LfzkLimit.
bool BroadcastRun::buildLfzk()
{
    const bool exists = tmk::files::existsNoCase(m_env.programDir, QStringLiteral("LFZK.FNT"));
    if (exists && m_env.fixedLfzk)
        return true;
    if (exists && !m_env.ask(LangStr("sRegenerateLFZK"), QStringLiteral("TMK5824"), false))
        return true;
    if (!m_env.libraries->MakeLfzkFont(m_env.fonts->codes(), m_env.profile->LfzkLimit)) {
        tell(m_env.libraries->lastError());
        return false;
    }
    return true;
}

bool BroadcastRun::buildUnits()
{
    // The texts in scale font codes, as Download data sends them.
    const ScaleProfile &p = *m_env.profile;
    // Each of the 25 unit texts is converted to ANSI here and mapped to listed font codes by the
    // callback.
    std::array<QByteArray, 25> texts;
    for (int i = 0; i < 25; ++i)
        texts[size_t(i)] = tmk::toAnsi(m_env.userWeightUnits[size_t(i)]);
    const QList<quint16> &codes = m_env.fonts->codes();
    const bool full = m_env.images.isFullCode;
    QString error;
    if (!PrepareUserWeightUnit(m_env.programDir, texts,
                               [&](const QByteArray &t) { return tmk::FontCodeMap::listedOnlyText(t, codes, p.LfzkLimit, p.PluType, full); },
                               &error)) {
        tell(error);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- a pass

bool BroadcastRun::clearRange(int first, int last, int interval)
{
    TScaleBusComm &comm = *m_env.comm;
    comm.setBroadCastInterval(interval);
    const bool ok = tmk::req::clearRange(comm, quint16(first), quint16(last), tmk::req::Rom);
    comm.setBroadCastInterval(m_env.broadcastDelay);
    return ok;
}

// Ends a pass, good or failed: three disconnect records at the normal interval, the port closed,
// and the progress window closed.
void BroadcastRun::endPass()
{
    TScaleBusComm &comm = *m_env.comm;
    comm.setBroadCastInterval(m_env.broadcastDelay);
    for (int i = 0; i < kSentTimes; ++i)
        comm.DisconnectScale(0);
    comm.SetActive(0, QString(), 0);
    m_env.progress->close();
}

// A missing or empty image file counts as sent. The piece count rounds up, so an image one byte
// longer than kDataSize makes two pieces, the second padded with zeros. In a data image each piece
// goes to the next address from base with the image's command.
bool BroadcastRun::sendItem(int item)
{
    const DownloadImage &image = kDownloadImages[size_t(item)];
    QByteArray bytes;
    if (!tmk::files::readAll(tmk::files::findNoCase(m_env.programDir, QString::fromLatin1(image.file)), bytes, nullptr,
                                 tmk::kinds::downloadImage())
        || bytes.isEmpty())
        return true;   // nothing to send
    const bool records = image.command < 0;
    const int unit = records ? kRecordSize : kDataSize;
    const int count = int((bytes.size() + unit - 1) / unit);
    const int base = ImageBase(item, m_env.profile->PluType, m_env.images.map);
    TScaleBusComm &comm = *m_env.comm;
    BroadcastProgress &progress = *m_env.progress;
    progress.showText(LangStr("sBroadcasting") + QString::fromLatin1(image.displayName));
    progress.setTotal(count);
    for (int n = 0; n < count; ++n) {
        QByteArray part = bytes.mid(qsizetype(n) * unit, unit);
        part.append(QByteArray(unit - part.size(), '\0'));
        const auto *b = reinterpret_cast<const quint8 *>(part.constData());
        // FData is zeroed before every record, so nothing of the previous record stays in it.
        comm.FData.fill(0);
        quint8 command = quint8(image.command);
        quint16 address = quint16(base + n);
        // In a record image each piece carries its own command byte and a little-endian address
        // before the data. For example, bytes 0x34 and 0x12 give address 0x1234.
        if (records) {
            command = b[0];
            address = quint16(b[1] | b[2] << 8);
            std::copy(b + 3, b + 3 + kDataSize, comm.FData.begin());
        } else {
            std::copy(b, b + kDataSize, comm.FData.begin());
        }
        if (!comm.SendRecord(command, address))
            return false;
        progress.setCurrent(n + 1);
    }
    return true;
}

bool BroadcastRun::pass(int number, const QList<int> &items, const QDateTime &started, bool first)
{
    TScaleBusComm &comm = *m_env.comm;
    BroadcastProgress &progress = *m_env.progress;
    const tmk::MemoryMap &map = m_env.images.map;
    // The status is read before endPass runs its own exchanges. The pass is then ended and the
    // text shown.
    const auto failed = [&](const QString &what) {
        const QString status = comm.lastStatus();
        endPass();
        tell(status.isEmpty() ? what : what + u'\n' + status);
        return false;
    };

    // The transport is set up anew for every pass, since endPass closes the port.
    comm.setBroadCast(true);
    comm.setBroadCastScaleType(m_env.profile->PluType == kPluType5120 ? tmk::tbs5120 : tmk::tbs1024);
    comm.setBroadCastInterval(m_env.broadcastDelay);
    comm.setMode(tmk::tmCOM);
    comm.setCommName(QStringLiteral("COM%1").arg(m_env.commPort));
    comm.SetBaudRate(m_env.lineRate);
    // Nothing is connected yet, so a failed open needs no endPass.
    if (!comm.SetActive(1, QString(), 0)) {
        tell(comm.lastStatus());
        return false;
    }

    progress.showText(LangStr("sConnecting"));
    for (int i = 0; i < kSentTimes; ++i)
        if (!comm.ConnectScale(0))
            return failed(LangStr("sConnecting"));

    if (m_pluSent) {
        progress.showText(LangStr("sInitialize"));
        const int delay = m_env.clearDelay;
        bool ok = true;
        // The 5120 type also clears 1024 extended PLU entries at four times the clear delay,
        // capped at INT_MAX. A delay of 50 gives 200.
        if (m_env.profile->PluType == kPluType5120)
            ok = clearRange(map.pluBaseExt, map.pluBaseExt + 1023, int(qMin<qint64>(qint64(delay) * 4, INT_MAX)));
        // Clears 256 PLU entries and 197 message entries (base to base+196). The && stops at the
        // first failed clear.
        ok = ok && clearRange(map.pluBase, map.pluBase + 255, delay);
        const int messageBase = m_env.profile->MessageBase;
        ok = ok && clearRange(messageBase, messageBase + 196, delay);
        if (!ok)
            return failed(LangStr("sInitialize"));
    }

    BroadcastPassReport report;
    report.pass = number;
    report.started = started;
    for (int item : items) {
        if (!sendItem(item))
            return failed(LangStr("sBroadcasting") + QString::fromLatin1(kDownloadImages[size_t(item)].displayName));
        const QString path = tmk::files::findNoCase(m_env.programDir, QString::fromLatin1(kDownloadImages[size_t(item)].file));
        // Only files with content are named in the log.
        if (QFileInfo(path).size() > 0)
            report.files << QFileInfo(path).fileName();
    }

    progress.showText(LangStr("sFlushdata"));
    // The end-of-broadcast record goes out at the flash delay, and the normal interval is restored
    // afterwards whatever the result.
    comm.setBroadCastInterval(m_env.flashDelay);
    const bool flushed = tmk::req::sendSub(comm, tmk::req::EndOfBroadcast);
    comm.FBlockCount -= 1;   // the flush is no data record
    comm.setBroadCastInterval(m_env.broadcastDelay);
    if (!flushed)
        return failed(LangStr("sFlushdata"));
    // The count of data records sent is what each scale's Counter is measured against in the log.
    report.sent = comm.FBlockCount;

    progress.showText(LangStr("sCheckBroadcast"));
    progress.setTotal(TScaleBusComm::kBroadcastEntries);
    for (int i = 0; i < TScaleBusComm::kBroadcastEntries; ++i) {
        progress.setCurrent(i + 1);
        // The user's Cancel skips the entries not yet asked (they stay "not checked"); the pass
        // goes on with its log.
        if (!comm.CheckBroadcastScale(i))
            break;
    }

    // The pass is ended before the log, so the port is closed even when writing the log fails.
    endPass();
    report.ended = m_env.clock();
    if (!writeLog(report, first))
        return false;
    // OK entries become empty (Serial 0), so the next pass leaves them out. Failed and unchecked
    // entries keep their serial.
    for (tmk::TBroadcastScale &s : comm.FScales)
        if (s.State == 1)
            s = tmk::TBroadcastScale{};
    return true;
}

// The lines are written as ANSI text ending in CR LF. The first pass truncates the file and later
// passes append to it.
bool BroadcastRun::writeLog(const BroadcastPassReport &report, bool first)
{
    const QStringList lines = BroadcastLogLines(report, m_env.comm->FScales, *m_env.language);
    QByteArray bytes;
    for (const QString &l : lines)
        bytes += tmk::toAnsi(l) + "\r\n";
    QFile f(logPath());
    QString error;
    if (!tmk::files::openWritable(f, first ? QIODevice::WriteOnly | QIODevice::Truncate : QIODevice::WriteOnly | QIODevice::Append,
                                  &error)) {
        tell(error);
        return false;
    }
    // A short write or a failed flush is reported with the log's path.
    if (f.write(bytes) != bytes.size() || !f.flush()) {
        tell(QStringLiteral("%1: %2").arg(logPath(), f.errorString()));
        return false;
    }
    return true;
}

} // namespace tmk5824
