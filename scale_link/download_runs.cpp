#include "download_runs.h"

#include "core/scale_requests.h"
#include "core/transfer_confirm.h"
#include "core/base/files.h"
#include "core/base/user_text.h"
#include "core/file_kinds.h"
#include "core/base/ini_file.h"
#include "core/base/parallel_chunks.h"
#include "core/base/rtl.h"
#include "core/corvex_machine.h"
#include "core/plu_csv_file.h"
#include "core/plu_import.h"
#include "core/rebate_file.h"
#include "core/scale_bus_comm.h"
#include "core/scale_packing.h"
#include "core/font_codes.h"
#include "scale_link/font_libraries.h"
#include "scale_link/scale_grid.h"
#include "scale_link/sheet_files.h"
#include "scale_link/trace_codes.h"

#include <QDateTime>
#include <climits>
#include <QDir>
#include <QFileInfo>

namespace tmk5824 {

using tmk::AnsiString;

namespace {

QString withExt(const QString &file, const char *ext)
{
    return changeFileExt(file, u'.' + QString::fromLatin1(ext));
}

QString upperExt(const QString &file) { return QFileInfo(file).suffix().toUpper(); }

// A large list of PLUs read from a sheet is freed on a pool thread, so the scale's first block
// does not wait for it; a small or shared one is freed here.
void freeAside(QList<tmk::TPlu> &&plus)
{
    if (plus.size() >= 1000 && plus.isDetached())
        tmk::freeAside(std::move(plus));
}

} // namespace

DownloadRuns::DownloadRuns(Env env)
    : m_env(std::move(env)),
      m_transfer(*m_env.comm, *m_env.profile, *m_env.status, m_env.programDir, m_env.images.map),
      m_builder(m_env.programDir, m_env.images, *m_env.profile, *m_env.fonts, *m_env.status, *m_env.language),
      m_ftp(m_env.workDir, *m_env.status, *m_env.language)
{
    m_ftp.setAbortCheck([this] { return aborted(); });
    m_transfer.setAbortCheck([this] { return aborted(); });
    m_transfer.setLfcodeLen(m_env.images.lfcodeLen);
    m_transfer.setNoMapLine(LangStr("sNoPluMap"));
    m_transfer.setLanguage(m_env.language);
    m_builder.setScaleReader([this](quint16 block) {
        tmk::TScaleBusComm &c = *m_env.comm;
        return tmk::confirm::readConfirmed(c, [&] { return tmk::req::readBlock(c, block); }).value_or(QByteArray());
    });
}

DownloadRuns::~DownloadRuns() = default;

// ---------------------------------------------------------------- helpers

QString DownloadRuns::resolve(const QString &file) const
{
    return QFileInfo(file).isAbsolute() ? file : tmk::files::mapWindowsPath(file, m_env.workDir);
}

bool DownloadRuns::openTransport(QString *error)
{
    // A base outside the scale's memory would clear and write wrapped block ranges.
    const QStringList mapProblems = tmk::MemoryMapProblems(m_env.images.map);
    if (!mapProblems.isEmpty()) {
        *error = mapProblems.join(u' ') + QStringLiteral(" Nothing is sent.");
        return false;
    }
    tmk::TScaleBusComm &c = *m_env.comm;
    c.setBroadCast(false);
    c.setMode(IsSerialAddressInList(*m_env.grid) ? tmk::tmCOM : tmk::tmTCPIP);
    if (!c.SetActive(1, QString(), m_env.udpPort)) {
        *error = c.lastStatus();
        return false;
    }
    c.setPort(m_env.udpPort);
    return true;
}

void DownloadRuns::refuseAddress(int row, const tmk::LinkTarget &target)
{
    line(LangStr("sInvalidSerialNo"));
    line(target.refusal(LangStr("sNoUsableAddress")));
    m_env.status->setRowMark(row, MarkSkipped);
}

void DownloadRuns::closeTransport()
{
    if (m_env.comm->mode() == tmk::tmCOM || m_env.comm->isActive()) {
        m_env.comm->setMode(tmk::tmCOM);
        m_env.comm->SetActive(0, QString(), 0);
    }
}

bool DownloadRuns::clearedAreasHeld()
{
    if (m_transfer.ClearedAreasHeld())
        return true;
    line(LangStr("sErasedSinceWritten"));
    line(m_env.comm->lastStatus());
    return false;
}

bool DownloadRuns::sendItems(const QList<int> &items, const char *verb)
{
    for (int item : items) {
        line(LangStr(verb) + u' ' + QString::fromLatin1(kDownloadImages[size_t(item)].displayName));
        if (!m_transfer.SendImageFile(item)) {
            line(LangStr("sCommunicateError"));
            line(m_env.comm->lastStatus());
            return false;
        }
    }
    return true;
}

void DownloadRuns::mergeMessageTable(const QString &path)
{
    // Lines the merge cannot read stay as they are; the image builder tells them.
    QString error;
    tmk::MergeMessageTable(withExt(path, "MSG"), path, m_env.images.line, nullptr, &error);
    if (!error.isEmpty())
        line(error);
}

// A foreign PLU list with the lines of the second file after its own: the PLUs that the reader
// takes (a refused line is told and left out) and its messages in the .MSG beside it. The
// list itself is not touched. A rebate map that cannot be read or has a bad line is told and
// the list is not read (*ok false): no PLU goes out with a rebate it was not given.
QList<tmk::TPlu> DownloadRuns::readForeignList(const QString &path, const QString &secondFile, bool *ok)
{
    *ok = false;
    tmk::TRebatefile rebates;
    const QString rebateFile = m_env.cfg->readString(QStringLiteral("Applition"), QStringLiteral("REBATEFILE"), QString());
    QList<tmk::LineError> errors;
    QString error;
    if (!rebateFile.isEmpty()
        && !rebates.LoadFromFile(resolve(rebateFile), tmk::TRebatefile::Reading::Strict, &errors, &error)) {
        line(error);
        return {};
    }
    tmk::ForeignPluOptions options;
    options.systemCfg = m_env.cfg;
    options.rebates = &rebates;
    options.allPluBarcodeType99 =
        m_env.cfg->readInteger(QStringLiteral("Default"), QStringLiteral("All PLU Barcode Type"), 0) == 99;
    tmk::TPluCsvFile list(options);
    QList<AnsiString> lines;
    tmk::UserTextEncoding read = tmk::UserTextEncoding::CodePage;
    if (!tmk::readUserAnsiLines(path, lines, &error, tmk::kinds::pluList(), &read)) {
        line(error);
        return {};
    }
    m_builder.tellReading(path, read);
    if (!secondFile.isEmpty()) {
        // The list's own PLUs go without the second file's when it is not there; the row says
        // so. One that is there and cannot be read right sends nothing: its PLUs would be
        // missing from the table the scale is cleared for.
        QList<AnsiString> more;
        QString moreError;
        const QString morePath = resolve(secondFile);
        const QFileInfo moreInfo(morePath);
        if (tmk::readUserAnsiLines(morePath, more, &moreError, tmk::kinds::pluList(), &read)) {
            lines += more;
            m_builder.tellReading(morePath, read);
        } else {
            line(moreError.contains(moreInfo.fileName())
                     ? moreError
                     : QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(morePath), moreError));
            if (moreInfo.exists() || moreInfo.isSymLink())
                return {};
        }
    }
    list.setLines(lines);
    QList<tmk::TPlu> plus;
    for (int i = 0; i < list.Count(); ++i) {
        tmk::TPLUInfo info;
        QString why;
        const bool read = list.GetPlu(i, info, &why);
        if (read && info.ToPlu().LfCode > 0 && !tmk::LfCodeFits(info.ToPlu().LfCode, m_env.images.lfcodeLen)) {
            // The line keeps its place empty: the PLUs after it keep their numbers.
            m_builder.lack(m_env.language->LangFmt(QStringLiteral("sLineNotSent"),
                                                   {i + 1, QFileInfo(path).fileName(), m_builder.lfCodeRefusal(info.ToPlu().LfCode)}));
            plus << tmk::TPlu();
        } else if (read) {
            plus << info.ToPlu();
        } else if (!tmk::rtl::trim(lines[i]).isEmpty()) {
            // The line keeps its place empty: the PLUs after it keep their numbers.
            m_builder.lack(m_env.language->LangFmt(QStringLiteral("sLineNotSent"), {i + 1, QFileInfo(path).fileName(), why}));
            plus << tmk::TPlu();
        }
    }
    if (!list.SaveMessages(withExt(path, "MSG"), nullptr, &error))
        line(error);
    *ok = true;
    return plus;
}

QHash<QByteArray, int> DownloadRuns::pluPlacesOf(const QString &sheet) const
{
    // The PLU file a Download PLU sent: the binary file beside a sheet or a foreign list, else
    // the file itself. PLU i of it went to table block i / 4.
    if (sheet.isEmpty())
        return {};
    const QString path = resolve(sheet);
    const QString ext = upperExt(path);
    const QString file = ext == QLatin1String("TXP") || ext == QLatin1String("TXT") ? ImageBuilder::binaryPluPath(path) : path;
    QByteArray bytes;
    BinaryPluFile source;
    if (file.isEmpty() || !tmk::files::readAll(file, bytes, nullptr, tmk::kinds::binaryPluFile())
        || !decodeBinaryPluFile(bytes, source))
        return {};
    QHash<QByteArray, int> places;
    places.reserve(source.plus.size());
    for (qsizetype i = 0; i < source.plus.size(); ++i) {
        if (source.plus[i].LfCode <= 0)
            continue;   // a place left empty
        quint8 lf[5];
        if (!tmk::PackLfCode(source.plus[i].LfCode, m_env.images.lfcodeLen, lf))
            continue;   // never sent
        places.insert(QByteArray(reinterpret_cast<const char *>(lf), 3), int(i / 4));
    }
    return places;
}

bool DownloadRuns::prepareForeignImage(const QString &path, const QString &secondFile)
{
    bool ok = false;
    const QList<tmk::TPlu> plus = readForeignList(path, secondFile, &ok);
    return ok && m_builder.BuildPLUImage(path, plus);
}

bool DownloadRuns::areasFit()
{
    const QString overlap = tmk::ScaleMemoryMapOverlap(
        ScaleAreaPlanFor(*m_env.profile, m_env.images.map, m_env.images.code, m_env.images.isFullCode));
    if (overlap.isEmpty())
        return true;
    line(overlap);
    return false;
}

QString DownloadRuns::missingFile(int column, const QString &file)
{
    QString title = m_env.language->LangStr(QStringLiteral("sCorvexFieldTitle%1").arg(column));
    if (title.startsWith(QLatin1String("sCorvexFieldTitle")))
        title = column == ScaleGrid::PluFile ? QStringLiteral("PLU file") : QStringLiteral("Update file");
    const auto text = [this](const char *key, const char *english) {
        return m_env.language->text(QStringLiteral("Strings"), QLatin1String(key), QString::fromLatin1(english));
    };
    const QString what =
        file.isEmpty() ? tmk::rtl::format(text("sCellIsEmpty", "%s: the cell is empty"), {title})
                       : tmk::rtl::format(text("sFileIsNotThere", "%s: %s is not there"),
                                          {title, QDir::toNativeSeparators(resolve(file))});
    return LangStr("sNoAssignPLUFile") + QStringLiteral(" (") + what + u')';
}

DownloadRuns::Step DownloadRuns::retried(const std::function<Step()> &step)
{
    // Whatever failed (a file not there, a map that does not fit, a send), the step is tried once
    // more unless the user asked to stop: the file may have come meanwhile.
    // The repeat does not clear again what the first try proved cleared (ScaleTransfer::beginStep).
    m_transfer.beginStep();
    Step r = step();
    if (r == Step::Failed && !aborted()) {
        line(LangStr("sRetry") + QStringLiteral("..."));
        m_transfer.beginRepeat();
        r = step();
    }
    m_transfer.beginStep();
    return r;
}

void DownloadRuns::moveToBak(const QString &file)
{
    const QString bak = QDir(m_env.programDir).filePath(QStringLiteral("bak"));
    QDir().mkpath(bak);
    MoveSentFile(file, QDir(bak).filePath(QFileInfo(file).fileName()));
}

QString DownloadRuns::machineFile(int row, const char *prefix) const
{
    return tmk::perScaleFilePath(m_env.programDir, QString::fromLatin1(prefix),
                                 tmk::rtl::trim(m_env.grid->text(row, ScaleGrid::Address)));
}

void DownloadRuns::parseSheetAhead(const QString &pluFile)
{
    if (pluFile.isEmpty())
        return;
    const QString path = resolve(pluFile);
    const QString ext = upperExt(path);
    if ((ext == QLatin1String("TXP") || ext.isEmpty()) && QFileInfo(path).isFile())
        m_builder.readSheetAhead(path);
}

QString DownloadRuns::firstDownloadSheet() const
{
    const ScaleGrid &grid = *m_env.grid;
    QString file = grid.text(1, ScaleGrid::PluFile);
    for (int row = 1; row <= ScaleGrid::RowCount; ++row) {
        const QString cell = grid.text(row, ScaleGrid::PluFile);
        if (!cell.isEmpty())
            file = cell;
        if (grid.text(row, ScaleGrid::ScaleFlag) == QLatin1String("Y") && grid.target(row).usable())
            return file;
    }
    return {};
}

namespace {
// A row's sheet that is there but is no regular file (a pipe, a device, a folder, a link to
// nothing): the refusal, naming the file and why; empty for a sheet that is missing or a file.
QString sheetRefusal(const QString &file, const QString &path)
{
    const QFileInfo fi(path);
    QString why;
    if (file.isEmpty() || !(fi.exists() || fi.isSymLink()) || fi.isFile()
        || tmk::files::checkReadable(path, tmk::files::ReadBound{}, &why))
        return QString();
    return tmk::files::namedReadError(path, why);
}
} // namespace

// ---------------------------------------------------------------- steps

DownloadRuns::Step DownloadRuns::DownloadPLUData(const QString &pluFile, const QString &secondFile)
{
    m_builder.clearIncomplete();
    if (m_ftp.useFtp()) {
        if (!m_ftp.FetchFtpFile(pluFile))
            return Step::Failed;
        // The sheet's messages come with it. One the server has and that did not come right, or a
        // .MSG left here beside a sheet whose server has none, would go out as this sheet's
        // messages: the row fails before anything is cleared. A sheet without messages on the
        // server and none here goes on without.
        const QString msg = withExt(pluFile, "MSG");
        bool absent = false;
        if (!m_ftp.FetchFtpFile(msg, &absent)) {
            const QFileInfo sheet(resolve(pluFile));
            const QString local = tmk::files::findNoCase(sheet.path(), QFileInfo(msg).fileName());
            const QString name = QFileInfo(msg).fileName();
            if (!absent) {
                line(m_env.language->LangFmt(QStringLiteral("sFtpMessagesNotFetched"), {name}));
                return Step::Failed;
            }
            if (QFileInfo::exists(local)) {
                line(m_env.language->LangFmt(QStringLiteral("sFtpOldMessagesLeft"), {name}));
                return Step::Failed;
            }
        }
    }
    const QString path = resolve(pluFile);
    if (pluFile.isEmpty() || !QFileInfo(path).isFile()) {
        // A name that is there but no regular file is told as what it is.
        const QString refused = sheetRefusal(pluFile, path);
        line(refused.isEmpty() ? missingFile(ScaleGrid::PluFile, pluFile) : refused);
        return Step::Failed;
    }
    mergeMessageTable(path);
    line(LangStr("sPreparePluData"));
    const QString ext = upperExt(path);
    bool built = false;
    if (ext == QLatin1String("TXT") || ext == QLatin1String("TXP") || ext.isEmpty()) {   // per-scale files are sheets
        bool readable = false;
        QList<tmk::TPlu> plus = ext == QLatin1String("TXT") ? readForeignList(path, secondFile, &readable)
                                                            : m_builder.readSheetPlus(path, &readable);
        built = readable && m_builder.BuildPLUImage(path, plus);
        // No PLU to send: an empty image would only wipe the scale.
        if (const QString refusal = noPluRefusal(*m_env.language, path, plus); built && !refusal.isEmpty()) {
            line(refusal);
            return Step::Failed;
        }
        freeAside(std::move(plus));
    }
    else
        built = m_builder.BuildPLUImage(path);
    if (!built)   // the builder has told why (a sheet it cannot read, a file it cannot write)
        return Step::Failed;
    if (!areasFit())
        return Step::Failed;
    // Nothing on the scale is cleared before this point: the image to send is built and sound.
    if (!m_transfer.ClearDownloadAreas()) {
        line(LangStr("sCommunicateError"));
        line(m_env.comm->lastStatus());
        return Step::Failed;
    }
    QList<int> items{ImgPlu, ImgMessage};
    if (m_env.images.chinese() && !m_env.images.isFullCode)
        items << ImgUserFont << ImgUserIndex;
    if (!sendItems(items, "sDownload") || !clearedAreasHeld())
        return Step::Failed;
    return m_builder.incomplete() ? Step::Incomplete : Step::Ok;
}

DownloadRuns::Step DownloadRuns::UpdatePLUData(const QString &file, bool fetch)
{
    m_builder.clearIncomplete();
    if (fetch && m_ftp.useFtp() && !m_ftp.FetchFtpFile(file))
        return Step::Failed;
    const QString path = resolve(file);
    if (file.isEmpty() || !QFileInfo(path).isFile()) {
        // A name that is there but no regular file is told as what it is.
        const QString refused = sheetRefusal(file, path);
        line(refused.isEmpty() ? missingFile(ScaleGrid::UpdateFile, file) : refused);
        return Step::Failed;
    }
    mergeMessageTable(path);
    line(LangStr("sUpdateTXP") + QStringLiteral("..."));
    line(LangStr("sPreparePluUpdateData"));
    const bool foreign = upperExt(path) == QLatin1String("TXT");
    // A foreign list goes as a full PLU image, without the messages and shop texts (but with
    // isFullCode, which takes no user glyphs): its names' glyphs follow the scale's.
    const bool fullCode = m_env.images.isFullCode;
    m_builder.setTextsSent({true, fullCode, fullCode});
    const bool built = foreign ? prepareForeignImage(path, QString()) : m_builder.BuildUpdatePLUImage(path);
    m_builder.setTextsSent({true, true, true});
    if (!built)
        return Step::Failed;   // told by the builder
    if (!areasFit())
        return Step::Failed;
    m_transfer.setUserGlyphsOnScale(m_builder.userGlyphsOnScale());
    QList<int> items{ImgPlu};
    if (m_env.images.isFullCode) {
        // The messages of this sheet, built now; a sheet without messages sends none.
        if (foreign || m_builder.updateMessagesBuilt())
            items << ImgMessage;
    } else {
        items << ImgUserFont << ImgUserIndex;
    }
    if (m_env.images.chineseChina() && !foreign && m_builder.otherCharsChanged()
        && m_env.profile->Family != QLatin1String("KT")) {
        // The extra characters go with their library and index built now from the list; when
        // they cannot be built, the old files are not sent and the step fails.
        FontLibraries libraries(m_env.programDir,
                                FontLibrarySettings::from(*m_env.cfg, m_env.images.area, m_env.images.isFullCode,
                                                          tmk::AnsiCodec::current().codePage(), m_env.language),
                                [this](const QString &text) { line(text); },
                                [this](int, int, const QString &) { return !aborted(); });
        if (!libraries.MakeOtherFont(m_env.profile->SubType == 4)) {
            m_transfer.setUserGlyphsOnScale(0);
            return Step::Failed;
        }
        items << ImgOtherHex << ImgOtherFnt;
    }
    const bool sent = sendItems(items, "sUpdate");
    m_transfer.setUserGlyphsOnScale(0);
    if (!sent)
        return Step::Failed;
    return m_builder.incomplete() ? Step::Incomplete : Step::Ok;
}

DownloadRuns::Step DownloadRuns::UpdateMessageData(const QString &file)
{
    // The message update goes only with the FTP source, which brings its files.
    if (!m_ftp.useFtp())
        return Step::Ok;
    m_builder.clearIncomplete();
    const QString ini = withExt(file, "ini");
    // Only an .ini this run fetched is converted: one left from an earlier run would put its
    // old messages over the .MSU just fetched.
    const bool iniFetched = m_ftp.FetchFtpFile(ini);
    if (!iniFetched && !m_ftp.FetchFtpFile(file))
        return Step::Failed;
    const QString iniPath = resolve(ini);
    const QString path = resolve(file);
    if (iniFetched && QFileInfo(iniPath).isFile()) {
        line(LangStr("sConvertIni2Msu"));
        QString error;
        if (!ConvertIniMessages(iniPath, path, &error))
            line(error);
    }
    if (!QFileInfo(path).isFile()) {
        line(LangStr("sNoAssignMesFile"));
        return Step::Failed;
    }
    line(LangStr("sPrepareMesUpdateData"));
    if (!m_builder.BuildMessageUpdateImage(path))
        return Step::Failed;   // told by the builder
    QList<int> items{ImgMessage};
    if (!m_env.images.isFullCode)
        items << ImgUserFont << ImgUserIndex;
    m_transfer.setUserGlyphsOnScale(m_builder.userGlyphsOnScale());
    const bool sent = sendItems(items, "sUpdate");
    m_transfer.setUserGlyphsOnScale(0);
    if (!sent)
        return Step::Failed;
    return m_builder.incomplete() ? Step::Incomplete : Step::Ok;
}

DownloadRuns::Step DownloadRuns::UpdatePriceData(const QString &file)
{
    m_builder.clearIncomplete();
    if (m_ftp.useFtp() && !m_ftp.FetchFtpFile(file))
        return Step::Failed;
    const QString path = resolve(file);
    if (file.isEmpty() || !QFileInfo(path).isFile()) {
        // A name that is there but no regular file is told as what it is.
        const QString refused = sheetRefusal(file, path);
        line(refused.isEmpty() ? missingFile(ScaleGrid::UpdateFile, file) : refused);
        return Step::Failed;
    }
    line(LangStr("sUpdateTXP") + QStringLiteral("..."));
    QString error;
    if (!PatchSheetPrices(path, m_env.images.line, *m_env.status, *m_env.language, &error)) {
        line(LangStr("sUpdateTXP") + QStringLiteral("...") + LangStr("sError"));
        line(error);
    }
    line(LangStr("sPreparePriceUpdateData"));
    if (!m_builder.BuildPriceImage(path))
        return Step::Failed;   // told by the builder
    if (!sendItems({ImgPlu}, "sUpdate"))
        return Step::Failed;
    return m_builder.incomplete() ? Step::Incomplete : Step::Ok;
}

// ---------------------------------------------------------------- the runs

// The files a row works with: a row whose cell is empty takes the file of the nearest row
// above that has one; in the per-scale file mode that row's scale gives its own file.
struct DownloadRuns::RowFiles {
    QString plu, update, key;
    int pluRow = 1, updateRow = 1, keyRow = 1;
    bool keyNamed = false;
};

bool DownloadRuns::run(Kind kind, tmk::TCorvexMachine *task, bool fromUpdateWatch)
{
    TransferControl &control = *m_env.control;
    if (control.isBusy())
        return false;
    if (kind == UpdatePlu && m_env.city == QLatin1String("SZECHWAN"))
        return true;
    // A sheet parsed ahead and not taken is let go whichever way the run ends.
    struct AheadScope {
        ImageBuilder &builder;
        ~AheadScope() { builder.dropSheetAhead(); }
    } aheadScope{m_builder};
    // A download the user starts has its first sheet parsed while the status window opens and
    // the scale is called, unless a program or an FTP server brings the sheet first.
    if (kind == DownloadPlu && !task && !m_env.perScaleMode && !readFtpSettings(*m_env.cfg).useFtp) {
        const ExternalProgramSettings external = readExternalProgramSettings(*m_env.cfg);
        if (!external.start || external.app1.isEmpty())
            parseSheetAhead(firstDownloadSheet());
    }
    QString error;
    if (!openTransport(&error)) {
        // A transport that cannot be opened ends the run without a window or a box; the day log
        // keeps why nothing was sent. An [Address] map that would overlay two areas is told to
        // the user who started the run, since only the user can mend it.
        m_env.log->append({QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss ")) + error});
        if (!task && !fromUpdateWatch && m_env.message && !tmk::MemoryMapProblems(m_env.images.map).isEmpty())
            m_env.message(error);
        return false;
    }
    TransferRun frame(control, *m_env.status, *m_env.log);
    if (!frame.acquired())
        return false;
    control.clearAbort();
    m_transfer.setLfzkListCount(m_env.fonts->loadedCount());

    static const char *const closing[] = {"sLastDownloadPLU", "sLastUpdatePLU", "sLastUpdatePrice"};
    // The time of the last run is written only when a scale ended OK.
    int okScales = 0;
    const auto finish = [&](bool notify) {
        closeTransport();
        m_ftp.DisconnectFtpServer();
        QString logError;
        const QString closingText =
            okScales > 0 ? LangStr(closing[kind])
            : kind == DownloadPlu
                ? m_env.language->text(QStringLiteral("Strings"), QStringLiteral("sNothingDownloaded"),
                                       QStringLiteral("No scale was downloaded:"))
                : m_env.language->text(QStringLiteral("Strings"), QStringLiteral("sNothingUpdated"),
                                       QStringLiteral("No scale was updated:"));
        if (!frame.finish(closingText, &logError))
            line(logError);
        if (notify && kind != DownloadPlu && m_env.notify)
            m_env.notify();
    };
    const auto stopAtOnce = [&] {
        closeTransport();
        m_ftp.DisconnectFtpServer();
    };

    if (!RunExternalProgram(*m_env.cfg, kind != DownloadPlu, *m_env.status, *m_env.language,
                            [this] { return aborted(); })) {
        finish(false);
        return true;
    }
    m_ftp.setWorkDir(m_env.workDir);
    m_ftp.ConnectFtpServer(*m_env.cfg);

    const ScaleGrid &grid = *m_env.grid;
    const bool perScale = m_env.perScaleMode;
    RowFiles files;
    files.plu = grid.text(1, ScaleGrid::PluFile);
    files.update = grid.text(1, ScaleGrid::UpdateFile);
    files.key = grid.text(1, ScaleGrid::KeyFile);
    const bool szechwan = m_env.city == QLatin1String("SZECHWAN");

    // The files of the row being served, found before its scale is called.
    QString pluFile, updateFile, secondFile;
    QString placesOf;          // the sheet whose PLU places `sheetPlaces` holds
    QString stoppedBecause;    // why the run stopped before a scale was called
    bool placesRead = false;
    QHash<QByteArray, int> sheetPlaces;
    QString scaleAddress;      // of the row being served
    const int taskIndex = kind == DownloadPlu ? tmk::TCorvexMachine::TaskPlu : tmk::TCorvexMachine::TaskPluUpdate;
    const auto setTaskState = [&](int state) {
        if (task && kind != UpdatePrice)
            task->tasks[size_t(taskIndex)].State = state;
    };
    // A scale that did not say who it is is let go; failures are followed by the transport's
    // status line.
    PerScaleRules rules;
    rules.visitConfirms = true;
    rules.refusalAfterNames = false;
    rules.statusAfterFailure = true;
    rules.letGoAfterIdentifyFailure = true;
    rules.passing = [&](int row) {
        const auto inherit = [&](int col, QString &file, int &fromRow) {
            const QString cell = grid.text(row, col);
            if (!cell.isEmpty()) {
                file = cell;
                fromRow = row;
            }
        };
        inherit(ScaleGrid::PluFile, files.plu, files.pluRow);
        inherit(ScaleGrid::UpdateFile, files.update, files.updateRow);
        if (!grid.text(row, ScaleGrid::KeyFile).isEmpty())
            files.keyNamed = true;
        inherit(ScaleGrid::KeyFile, files.key, files.keyRow);
    };
    // A task serves its own scale only.
    if (task)
        rules.passOver = [&](int row) {
            return tmk::LinkTarget::fromAddressText(QString::fromLatin1(task->text(tmk::TCorvexMachine::Address))).text
                   != grid.target(row).text;
        };
    rules.before = [&](int row) {
        using Before = PerScaleRules::Before;
        pluFile = perScale ? machineFile(files.pluRow, "DPLU") : files.plu;
        updateFile = perScale ? machineFile(files.updateRow, "UPLU") : files.update;
        secondFile = perScale ? machineFile(files.keyRow, "HK") : files.key;
        if (szechwan && !files.keyNamed)
            secondFile = grid.text(1, ScaleGrid::UpdateFile);

        // An update or price change looks for its PLUs first where an earlier update found them
        // on this scale, then where the row's sheet put them; rows that inherit one sheet read
        // it once. A Download PLU puts the sheet in place of all that.
        scaleAddress = grid.target(row).text;
        if (kind == DownloadPlu) {
            m_placesFound.remove(scaleAddress);
        } else {
            if (!placesRead || pluFile != placesOf) {
                sheetPlaces = pluPlacesOf(pluFile);
                placesOf = pluFile;
                placesRead = true;
            }
            QHash<QByteArray, int> places = sheetPlaces;
            places.insert(m_placesFound.value(scaleAddress));
            m_transfer.setPluPlaces(std::move(places));
            m_transfer.takePlacesFound();
        }
        // Files that must be there before the scale is called.
        if (kind == UpdatePlu) {
            if (fromUpdateWatch) {
                updateFile = QStringLiteral("autowri.txm");
                if (!QFileInfo(resolve(updateFile)).isFile())
                    return Before::StopRun;
            } else {
                if (m_ftp.useFtp() && !m_ftp.FetchFtpFile(updateFile))
                    return Before::StopRun;
                // No update file: the step tells it once the scale is called, as Download PLU
                // tells a missing sheet.
                if (updateFile.isEmpty() || !QFileInfo(resolve(updateFile)).isFile())
                    return Before::Go;
                QString convertError;
                const QString sent = MakeUpdateFile(updateFile, m_env.workDir,
                                                    m_env.importSettings ? m_env.importSettings() : tmk::PluImportSettings(),
                                                    &convertError);
                if (sent.isEmpty()) {
                    line(convertError);
                    m_env.status->setRowMark(row, MarkError);
                    return Before::RowFailed;
                }
                updateFile = sent;
            }
        } else if (kind == UpdatePrice && (updateFile.isEmpty() || !QFileInfo(resolve(updateFile)).isFile())) {
            const QString missing = missingFile(ScaleGrid::UpdateFile, updateFile);
            if (m_env.message)
                m_env.message(missing);
            // After the box the status window and the day log keep why nothing was sent.
            stoppedBecause = m_env.language->LangFmt(QStringLiteral("sRunStopped"), {missing});
            return Before::StopRun;
        } else if (kind == DownloadPlu && !m_ftp.useFtp()) {
            // The sheet is parsed while the scale is called; the step still reads it (FTP
            // brings the file in the step itself).
            parseSheetAhead(pluFile);
        }
        return Before::Go;
    };
    rules.unreached = [&](int, bool connected) {
        if (!connected)
            setTaskState(-2);
    };
    const ScaleWalk walk{*m_env.comm, &m_transfer, grid, *m_env.status, [this](const char *key) { return LangStr(key); },
                         control, quint16(m_env.udpPort)};
    const WalkResult walked = forEachMarkedScale(walk, rules, [&](MarkedScale &) {
        Step result = Step::Failed;
        QString sentFile;
        switch (kind) {
        case DownloadPlu:
            result = retried([&] { return DownloadPLUData(pluFile, secondFile); });
            sentFile = pluFile;
            break;
        case UpdatePlu:
            result = retried([&] { return UpdatePLUData(updateFile, false); });
            if (result != Step::Failed) {
                // A task's file goes to bak only when the scale got all of it, as in Download
                // PLU: a file with PLUs left out stays where the user looks for it.
                if (task && result == Step::Ok)
                    moveToBak(resolve(updateFile));
                const Step messages = retried([&] { return UpdateMessageData(withExt(updateFile, "MSU")); });
                if (messages != Step::Ok)
                    result = messages;
            }
            break;
        case UpdatePrice:
            result = retried([&] { return UpdatePriceData(updateFile); });
            break;
        }
        if (kind != DownloadPlu)
            m_placesFound[scaleAddress].insert(m_transfer.takePlacesFound());
        if (result == Step::Failed) {
            setTaskState(-1);
            return Visit::Failed;
        }
        setTaskState(result == Step::Ok ? 0 : -1);
        if (task && kind == DownloadPlu && result == Step::Ok)
            moveToBak(resolve(sentFile));
        return result == Step::Ok ? Visit::Ok : Visit::Incomplete;
    });
    if (walked.stopped) {
        stopAtOnce();
        if (!stoppedBecause.isEmpty()) {
            line(stoppedBecause);
            QString logError;
            if (!m_env.log->append(m_env.status->lines(), &logError))
                line(logError);
        }
        return true;
    }
    okScales = walked.ok;
    finish(true);
    return true;
}

bool DownloadRuns::UpdatePLUInTurn()
{
    QString error;
    if (!openTransport(&error)) {
        line(error);
        return false;
    }
    const ScaleGrid &grid = *m_env.grid;
    QString file = grid.text(1, ScaleGrid::UpdateFile);
    QStringList sent, failed;
    PerScaleRules rules;
    rules.visitConfirms = true;
    rules.refusalAfterNames = false;
    rules.letGoAfterIdentifyFailure = true;
    rules.abortBeforeEachRow = true;
    // Each row sends the update file named on it or above it.
    rules.passing = [&](int row) {
        if (!grid.text(row, ScaleGrid::UpdateFile).isEmpty())
            file = grid.text(row, ScaleGrid::UpdateFile);
    };
    rules.unreached = [&](int, bool) { failed << file; };
    // The file counts as sent only when the scale holds all of it and was let go.
    rules.letGo = [&](int, bool ok) { (ok ? sent : failed) << file; };
    const ScaleWalk walk{*m_env.comm, &m_transfer, grid, *m_env.status, [this](const char *key) { return LangStr(key); },
                         *m_env.control, quint16(m_env.udpPort)};
    forEachMarkedScale(walk, rules, [&](MarkedScale &) {
        const Step result = retried([&] { return UpdatePLUData(file, true); });
        if (result == Step::Failed) {
            failed << file;
            return Visit::Failed;
        }
        return result == Step::Ok ? Visit::Ok : Visit::Incomplete;
    });
    for (const QString &f : std::as_const(sent))
        if (!failed.contains(f))
            QFile::remove(resolve(f));
    closeTransport();
    return !aborted();
}

} // namespace tmk5824

namespace tmk5824 {

bool DownloadRuns::DownloadTraceMessages(TraceStateTable &states, const QString &statePath)
{
    TransferControl &control = *m_env.control;
    if (!control.tryBegin())
        return false;
    struct Unlock {
        TransferControl &c;
        ~Unlock() { c.end(); }
    } unlock{control};
    control.clearAbort();
    m_transfer.setLfzkListCount(m_env.fonts->loadedCount());
    const ScaleGrid &grid = *m_env.grid;
    tmk::TScaleBusComm &comm = *m_env.comm;
    // The sends of this routine wait and retry by its own measure; the other runs keep the
    // communication timing's.
    struct Timing {
        tmk::TScaleBusComm &c;
        int interval = c.retryInterval(), count = c.retryCount();
        ~Timing()
        {
            c.setRetryInterval(interval);
            c.setRetryCount(count);
        }
    } timing{comm};
    comm.setRetryInterval(m_env.traceRetryInterval);
    comm.setRetryCount(m_env.traceRetryCount);
    bool opened = false, shown = false, changed = false;
    const auto fail = [&](int row, const QString &text) {
        if (!shown) {
            m_env.status->beginRun();
            shown = true;
        }
        m_env.status->setRowMark(row, MarkError);
        line(text);
        line(comm.lastStatus());
    };
    for (int row = 1; row <= ScaleGrid::RowCount; ++row) {
        const tmk::LinkTarget target = grid.target(row);
        const QString address = target.text;
        const QString pluCell = grid.text(row, ScaleGrid::PluFile);
        if (grid.text(row, ScaleGrid::ScaleFlag) != QLatin1String("Y") || address.isEmpty() || pluCell.isEmpty())
            continue;
        TraceState *state = states.find(address);
        if (!state || !state->isNewMsg || state->isDownloadSucc || !QFileInfo(messageFileOf(m_env.workDir, pluCell)).isFile())
            continue;
        if (!opened) {
            QString error;
            if (!openTransport(&error)) {
                fail(row, error);
                break;
            }
            opened = true;
        }
        if (!target.usable()) {
            fail(row, target.refusal(LangStr("sNoUsableAddress")));
            continue;
        }
        const std::optional<quint32> parsed = target.serialNumber;
        target.applyTo(comm, m_env.udpPort);
        if (!comm.ConnectScale(*parsed)) {
            fail(row, LangStr("sCommunicateError"));
            if (aborted())
                break;
            continue;
        }
        if (!m_transfer.IdentifyScale()) {
            fail(row, LangStr("sCommunicateError"));
            comm.DisconnectScale(*parsed);
            if (aborted())
                break;
            continue;
        }
        m_env.profile->MessageBase = MessageBaseFor(m_env.profile->PluType, m_env.images.map);
        const int base = m_env.profile->MessageBase;
        const auto clearMessages = [&] {
            // The scale answers a clear only when it is done: the wait is 30 times as long.
            const int interval = comm.retryInterval();
            comm.setRetryInterval(int(qMin<qint64>(qint64(interval) * 30, INT_MAX)));
            const bool ok = m_transfer.ClearScaleRange(quint16(base), quint16(base + 196), 0);
            comm.setRetryInterval(interval);
            return ok;
        };
        if (!m_builder.BuildMessageImage(sheetFileOf(m_env.workDir, pluCell)) || !clearMessages()
            || !m_transfer.SendImageFile(ImgMessage) || !m_transfer.ClearedAreasHeld()) {
            fail(row, LangStr("sCommunicateError"));
            comm.DisconnectScale(*parsed);
            if (aborted())
                break;
            continue;
        }
        state->isNewMsg = false;
        state->isDownloadSucc = true;
        state->downloadDate = QDateTime::currentDateTime();
        changed = true;
        comm.DisconnectScale(*parsed);
    }
    if (opened)
        closeTransport();
    if (changed) {
        QString error;
        if (!states.save(statePath, &error)) {
            if (!shown)
                m_env.status->beginRun();
            line(error);
        }
    }
    return true;
}

} // namespace tmk5824
