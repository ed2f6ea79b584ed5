/*
 * Drives the data-download runs to the scales. It keeps the ticked data boxes in [ChoiceDownLoad]
 * and adjusts them to the language, area and scale family before the dialog shows them.
 * Download1Click builds the libraries all scales share (fonts, the clear-account record), hands
 * the factory set-up to its own run, then takes the transfer lock, opens the transport and walks
 * the marked grid rows: each scale gets its own labels, PLU, keys, function set and units built
 * (prepareScale, preparePlu), checked against the memory map and sent (sendItems).
 * Downloadshortcut1Click and DownloadFunctionSet follow the same order (lock, clear abort, open,
 * walk, close, closing line) for the keys alone or the function set alone. m_sentItems counts what
 * a run changed on the scales, and m_keysCut marks the current scale's keys as cut short.
 */
#include "data_downloads.h"

#include "core/lang_fmt.h"
#include "core/base/ansi_codec.h"
#include "core/base/files.h"
#include "core/base/ini_file.h"
#include "core/base/rtl.h"
#include "core/corvex_machine.h"
#include "core/glyph_packer.h"
#include "core/plu_sheet.h"
#include "core/scale_bus_comm.h"
#include "core/scale_packing.h"
#include "core/font_codes.h"
#include "scale_link/font_downloads.h"
#include "scale_link/font_libraries.h"
#include "scale_link/label_images.h"
#include "scale_link/other_barcodes.h"
#include "scale_link/program_update.h"
#include "scale_link/scale_grid.h"
#include "scale_link/sheet_files.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <climits>

namespace tmk5824 {

// Each entry is read by its box number (kDataBoxes[b] for b in the DataBox order), so an entry's
// position is its box; in this file only the first field, the key under [ChoiceDownLoad], is read.
const std::array<DataBoxInfo, kDataBoxCount> kDataBoxes = {{
    {"BorCheck1", "PLU", "Download Plu"},
    {"BorCheck2", "Label-D0", "Download Label-D0"},
    {"BorCheck3", "Label-D1", "Download Label-D1"},
    {"BorCheck4", "Function set", "Download Function Set"},
    {"BorCheck5", "Single byte scale font (eg. English)", "Download Single Font"},
    {"BorCheck6", "Double byte scale font (eg. Chinese)-LFZK", "Download Double Font"},
    {"BorCheck7", "Clear account data", "Download Clear Account Data"},
    {"BorCheck8", "User weight unit", "Download User Weight unit"},
    {"BorCheck9", "Input method", "Download Input method"},
    {"ChkFactory", "工厂参数设定", "DownLoad Factory"},
    {"BorCheck10", "down load other font", "Download other font"},
    {"BorCheck11", "Logo...", "Download Logo"},
}};

namespace {

// Shared by LoadDataChoices and SaveDataChoices so both use the same keys.
const QString kChoiceSection = QStringLiteral("ChoiceDownLoad");

// QFileInfo::suffix is the text after the last dot: "day.txp" gives "TXP", and a name with no dot
// gives an empty string, which preparePlu treats as a sheet.
QString upperExt(const QString &file) { return QFileInfo(file).suffix().toUpper(); }

} // namespace

// ---------------------------------------------------------------- choices and dialog rules

void LoadDataChoices(const tmk::IniFile &cfg, bool factoryToolPresent, DataChoices &choices)
{
    for (int b = 0; b < kDataBoxCount; ++b) {
        // A key missing from the file takes this default: only PLU is ticked, plus the factory box
        // when the factory tool is present.
        const bool def = b == BoxPlu || (b == BoxFactory && factoryToolPresent);
        choices.on[size_t(b)] = cfg.readBool(kChoiceSection, QString::fromLatin1(kDataBoxes[size_t(b)].key), def);
    }
}

// Returns false when the grouped write cannot be saved; the caller is not told which key failed.
bool SaveDataChoices(tmk::IniFile &cfg, const DataChoices &choices)
{
    // The writes are grouped between beginUpdate and endUpdate, and the result of endUpdate is the
    // result of the save.
    cfg.beginUpdate();
    for (int b = 0; b < kDataBoxCount; ++b)
        cfg.writeBool(kChoiceSection, QString::fromLatin1(kDataBoxes[size_t(b)].key), choices.on[size_t(b)]);
    return cfg.endUpdate();
}

// Starts with every box shown, then hides boxes and clears ticks step by step; later steps
// override earlier ones. Example: code "CHINESE", area "CHINA", family "KT" ticks the hidden
// other-font box and hides input method but keeps its tick. Code "ENGLISH" hides and clears double
// font, input method and other font.
DataDialogLayout ApplyDataDialogRules(const DataDialogContext &c, DataChoices &choices)
{
    DataDialogLayout l;
    l.visible.fill(true);
    const bool chinese = c.code == QLatin1String("CHINESE");
    // Under Chinese in China the extra characters' library is always chosen by the program; the
    // box is hidden on the next line so the user cannot untick it.
    if (chinese && c.area == QLatin1String("CHINA"))
        choices[BoxOtherFont] = true;
    // The other-font box is never shown, whatever the language.
    l.visible[BoxOtherFont] = false;
    l.visible[BoxLogo] = c.code == QLatin1String("RUSSIAN");
    // Without the factory tool the box is both hidden and unticked, so a tick saved earlier cannot
    // start a factory run.
    l.visible[BoxFactory] = c.factoryToolPresent;
    if (!c.factoryToolPresent)
        choices[BoxFactory] = false;
    // A restricted user can neither see nor send the function set.
    if (c.restrictedUser) {
        l.visible[BoxFunctionSet] = false;
        choices[BoxFunctionSet] = false;
    }
    // The double-byte font, input method and other font only make sense for Chinese; this also
    // undoes the tick set above when the area is China but the code is not Chinese.
    if (!chinese) {
        for (DataBox b : {BoxDoubleFont, BoxInputMethod, BoxOtherFont}) {
            l.visible[b] = false;
            choices[b] = false;
        }
    }
    // Taiwan with the KN family: input method hidden and unticked, unlike KT below, where the tick
    // survives.
    if (c.area == QLatin1String("TAIWAN") && c.family == QLatin1String("KN")) {
        l.visible[BoxInputMethod] = false;
        choices[BoxInputMethod] = false;
    }
    if (c.family == QLatin1String("KT"))
        l.visible[BoxInputMethod] = false;   // its check stays
    if (c.code == QLatin1String("INDONESIA"))
        l.visible[BoxSingleFont] = false;    // its check stays
    // Only a logo box that shows can be chosen.
    if (!l.visible[BoxLogo])
        choices[BoxLogo] = false;
    // The layout only says what to show; the choices are changed in place through the reference.
    return l;
}

// True when any box but the other font is ticked; the other font is set by the program and does
// not count as the user asking for a download.
bool AnyUserChoice(const DataChoices &choices)
{
    for (int b = 0; b < kDataBoxCount; ++b)
        if (b != BoxOtherFont && choices.on[size_t(b)])
            return true;
    return false;
}

// Like AnyUserChoice but the factory box also does not count, since the factory set-up is served
// by its own run; factory alone gives false here.
bool AnyScaleChoice(const DataChoices &choices)
{
    for (int b = 0; b < kDataBoxCount; ++b)
        if (b != BoxOtherFont && b != BoxFactory && choices.on[size_t(b)])
            return true;
    return false;
}

// ---------------------------------------------------------------- items

QList<int> ItemsToSend(ItemMask mask, const ScaleProfile &profile)
{
    // Items come out in image-number order, not in the order their bits were set, so the image
    // numbering fixes the sending order.
    QList<int> items;
    for (int i = 0; i < kImageCount; ++i) {
        if (!(mask & itemBit(i)))
            continue;
        // The Gb3s1516 image is left out for scales whose MessageType is 0, even when its bit is
        // set.
        if (i == ImgGb3s1516 && profile.MessageType == 0)
            continue;
        // The two 24-dot images are only for SubType 4 scales; other scales never receive them.
        if ((i == Img24L24 || i == Img12L24) && profile.SubType != 4)
            continue;
        items << i;
    }
    return items;
}

ItemMask PluItems(const ScaleProfile &profile, bool chinese)
{
    // PLU and message images always go together; the mapped image is added for MessageType 3 and
    // the user font pair only under Chinese.
    ItemMask m = itemBit(ImgPlu) | itemBit(ImgMessage);
    if (profile.MessageType == 3)
        m |= itemBit(ImgMapped);
    if (chinese)
        m |= itemBit(ImgUserFont) | itemBit(ImgUserIndex);
    return m;
}

// ---------------------------------------------------------------- small images

QByteArray ClearAccountRecord()
{
    // A record of 256 zero bytes; the two numbers are passed to the record wrapper as they stand.
    return tmk::wire::record(14, 7, QByteArray(256, '\0'));
}

bool PrepareClearAccount(const QString &programDir, QString *error)
{
    // The file name is matched case-insensitively in the program folder and replaced atomically;
    // on failure false is returned with the reason in error.
    return tmk::files::writeAtomic(tmk::files::findNoCase(programDir, QString::fromLatin1(kClearAccountFile)),
                                   ClearAccountRecord(), error);
}

QByteArray UserWeightUnitRecord(const std::array<QByteArray, 25> &texts,
                                const std::function<QByteArray(const QByteArray &)> &convert)
{
    // Bytes no text fills stay zero, so a short or empty text is zero-padded in its slot.
    QByteArray data(256, '\0');
    const auto put = [&](int at, int size, const QByteArray &text) {
        // Each text is converted first and cut afterwards, so the limit applies to the converted
        // bytes; put returns how many were written.
        const QByteArray t = convert(text).left(size);
        data.replace(at, t.size(), t);
        return int(t.size());
    };
    // Texts 0 to 8 take 14-byte slots from offset 0, filling bytes 0 to 125 (9 × 14 = 126).
    for (int i = 0; i <= 8; ++i)
        put(14 * i, 14, texts[size_t(i)]);
    int last = 0;
    // Texts 9 to 24 take 8-byte slots from offset 128 to 255 (16 × 8 = 128); after the loop last
    // holds the written size of text 24, e.g. 5 for a 5-byte text and 8 for a 12-byte one.
    for (int j = 0; j <= 15; ++j)
        last = put(128 + 8 * j, 8, texts[size_t(9 + j)]);
    // The length of text 24 as the record holds it (at most its 8 bytes).
    data[126] = char(last);
    data[127] = 0;
    return tmk::wire::record(10, 0xF8, data);
}

bool PrepareUserWeightUnit(const QString &programDir, const std::array<QByteArray, 25> &texts,
                           const std::function<QByteArray(const QByteArray &)> &convert, QString *error)
{
    // Same atomic, case-insensitive write as the clear-account file, with the record built from
    // the converted texts.
    return tmk::files::writeAtomic(tmk::files::findNoCase(programDir, QString::fromLatin1(kUnitsFile)),
                                   UserWeightUnitRecord(texts, convert), error);
}

// ---------------------------------------------------------------- the runs

DataDownloads::DataDownloads(Env env)
    : m_env(std::move(env)),
      m_transfer(*m_env.comm, *m_env.profile, *m_env.status, m_env.programDir, m_env.images.map),
      m_builder(m_env.programDir, m_env.images, *m_env.profile, *m_env.fonts, *m_env.status, *m_env.language)
{
    // The transfer asks this object for a stop at each check, so Esc during a send reaches the
    // transfer through aborted().
    m_transfer.setAbortCheck([this] { return aborted(); });
    // The transfer and the builder are built from m_env after the move, so this depends on m_env
    // being declared before them.
    m_transfer.setNoMapLine(LangStr("sNoPluMap"));
    m_transfer.setLanguage(m_env.language);
    // The function-set settings borrow the main language only when they have none of their own.
    if (!m_env.function.language)
        m_env.function.language = m_env.language;
}

DataDownloads::~DataDownloads() = default;

QString DataDownloads::text(const char *key, const char *english) const
{
    // A key missing from the "Strings" section falls back to the English text given.
    return m_env.language->text(QStringLiteral("Strings"), QLatin1String(key), QString::fromUtf8(english));
}

QString DataDownloads::resolve(const QString &file) const
{
    // Absolute paths are kept; relative grid names are mapped against the work folder, so grid
    // cells can hold Windows-style relative names.
    return QFileInfo(file).isAbsolute() ? file : tmk::files::mapWindowsPath(file, m_env.workDir);
}

bool DataDownloads::openTransport(QString *error)
{
    // The memory map is checked before the port is touched; any problem stops the run with every
    // problem joined into one message.
    const QStringList mapProblems = tmk::MemoryMapProblems(m_env.images.map);
    if (!mapProblems.isEmpty()) {
        *error = mapProblems.join(u' ') + QStringLiteral(" Nothing is sent.");
        return false;
    }
    tmk::TScaleBusComm &c = *m_env.comm;
    c.setBroadCast(false);
    c.setRetryInterval(m_env.retryInterval);
    c.setRetryCount(m_env.retryCount);
    // One serial address anywhere in the grid switches the whole run to the COM mode; otherwise
    // TCP/IP is used.
    c.setMode(IsSerialAddressInList(*m_env.grid) ? tmk::tmCOM : tmk::tmTCPIP);
    // On failure the transport's own status line is the error handed back.
    if (!c.SetActive(1, QString(), m_env.udpPort)) {
        *error = c.lastStatus();
        return false;
    }
    // The port is set only after SetActive succeeded.
    c.setPort(m_env.udpPort);
    return true;
}

void DataDownloads::closeTransport()
{
    // Only a COM-mode or active transport is shut; it is switched to COM before deactivating, so
    // the next run finds that mode.
    if (m_env.comm->mode() == tmk::tmCOM || m_env.comm->isActive()) {
        m_env.comm->setMode(tmk::tmCOM);
        m_env.comm->SetActive(0, QString(), 0);
    }
}

void DataDownloads::closing(const char *key, const char *english, int stars)
{
    // The heading starts with two blank lines and ends with the current time; the two star rows
    // below are stars characters wide (54 for data downloads, 58 for hotkeys and the function
    // set).
    line(QStringLiteral("\r\n\r\n>>>>>>>>") + text(key, english)
         + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    line(QString(stars, u'*'));
    line(QString(stars, u'*'));
    QString error;
    // All status lines of the run go to the log file at once; a log that cannot be written is
    // reported as one more status line, not as a failed run.
    if (!m_env.log->append(m_env.status->lines(), &error))
        line(error);
}

// Ends a run that fails while building shared libraries, before any scale was reached.
void DataDownloads::failBeforeScales(const QString &why)
{
    TransferRun frame(*m_env.control, *m_env.status, *m_env.log);
    // When the transfer lock is held by someone else the status is still started, so the reason
    // and the row marks have somewhere to go.
    if (!frame.acquired())
        m_env.status->beginRun();
    line(why);
    const ScaleGrid &grid = *m_env.grid;
    for (int row = 1; row <= ScaleGrid::RowCount; ++row) {
        const tmk::LinkTarget target = grid.target(row);
        // A row counts as one the run should have served when its flag cell is "Y" and its target
        // is set and usable; those are marked as errors, every other row as skipped.
        const bool served = grid.text(row, ScaleGrid::ScaleFlag) == QLatin1String("Y") && !target.isEmpty()
                            && target.usable();
        m_env.status->setRowMark(row, served ? MarkError : MarkSkipped);
    }
    closing("sLastDownloadData", "Last download data time:", 54);
}

ScaleWalk DataDownloads::walk()
{
    // The walk gets the transfer to identify scales, LangStr for its messages and the UDP port
    // narrowed to 16 bits.
    return ScaleWalk{*m_env.comm, &m_transfer, *m_env.grid, *m_env.status, [this](const char *key) { return LangStr(key); }, *m_env.control,
                     quint16(m_env.udpPort)};
}

PerScaleRules DataDownloads::rules(int dashes)
{
    // A scale that did not say who it is is let go; failures are followed by the transport's
    // status line.
    PerScaleRules r;
    r.dashes = dashes;
    r.refusalAfterNames = false;
    r.statusAfterFailure = true;
    r.letGoAfterIdentifyFailure = true;
    return r;
}

// The name shown for an item comes from the download-image table, indexed by item number.
QString DataDownloads::itemName(int item)
{
    return QString::fromLatin1(kDownloadImages[size_t(item)].displayName);
}

bool DataDownloads::sendItems(ItemMask mask, QStringList &failed)
{
    // The items go in ItemsToSend's order, with that function's profile filters applied.
    for (int item : ItemsToSend(mask, *m_env.profile)) {
        line(LangStr("sDownload") + u' ' + itemName(item));
        switch (m_transfer.SendChosenImage(item)) {
        case ScaleTransfer::Sent::Done:
            // Only items that really went count; Download1Click compares this count to tell a
            // scale that got nothing.
            ++m_sentItems;
            break;
        // A missing item is listed as not sent but the loop goes on with the next item.
        case ScaleTransfer::Sent::Missing:
            // Told by the sender; the scale's other items still go. The fresh-food font is
            // one the program builds: where, is said too.
            if (item == ImgLfzk)
                line(LangStr("sLfzkBuiltByFont"));
            failed << itemName(item);
            break;
        // A failed send ends the loop; the remaining items are neither sent nor listed, and the
        // caller marks the scale failed.
        case ScaleTransfer::Sent::Failed:
            // The scale stopped answering: what follows would only wait for it.
            line(LangStr("sCommunicateError"));
            line(m_env.comm->lastStatus());
            failed << itemName(item);
            return false;
        }
    }
    return true;
}

bool DataDownloads::areasFit()
{
    // The area plan is built from the profile and image settings of the scale just identified, so
    // the check is made per scale.
    const QString overlap = tmk::ScaleMemoryMapOverlap(
        ScaleAreaPlanFor(*m_env.profile, m_env.images.map, m_env.images.code, m_env.images.isFullCode));
    // An empty overlap text means the areas fit; otherwise that text is the report shown.
    if (overlap.isEmpty())
        return true;
    line(overlap);
    return false;
}

// The files a row works with.
struct DataDownloads::RowState {
    int fileRow = 1;      // the last row at or above with a label or PLU file cell
    QString hotkey;       // the current hotkey file (grid name)
};

// Builds the key table and PLU images for one scale and adds their bits to mask; failures are
// written to failed and never stop the caller.
void DataDownloads::preparePlu(const QString &pluFile, const QString &keyFile, ItemMask &mask, QStringList &failed)
{
    const QString path = resolve(pluFile);
    const QString ext = upperExt(path);
    // A foreign list goes with Download PLU, which converts it; the binary reader would refuse
    // it and leave the images of an earlier build to be sent. No key table is made from it
    // either (it would take every key off the scale); a key file named for the row still goes.
    const bool foreign = ext == QLatin1String("TXT");
    // The key table first: it is read from the sheet as it stands before the message merge.
    // A key table that cannot be built fails the keys alone; the PLUs still go.
    QString keys = keyFile;
    bool keysFailed = false;
    // A key table is derived from the sheet only when the row names no key file and the list is
    // not foreign; when the derivation fails its reason is told and no key item is listed as
    // failed.
    if (keys.isEmpty() && !foreign) {
        QString error;
        keys = BuildKeyTable(path, m_env.workDir, &error, m_env.language);
        if (keys.isEmpty())
            line(error);
    }
    // A named key file that is not there is told, and no key image goes; that is not counted as a
    // failure either.
    if (!keys.isEmpty() && !QFileInfo(keys).isFile())
        line(tmk::LangFmtOr(m_env.language, QStringLiteral("sKeyFileMissingNoKeys"),
                            QStringLiteral("The key file %s does not exist; no key table is sent."), {keys}));
    else if (!keys.isEmpty()) {
        QString error;
        QStringList notes;
        int refused = 0;
        const bool built =
            BuildKeyImage(m_env.programDir, keys, m_env.profile->PluType, keySettings(), &error, &notes, &refused);
        for (const QString &n : std::as_const(notes))
            line(n);
        // Cut keys only mark the scale incomplete when the image was built; prepareScale clears
        // this flag for each scale.
        m_keysCut = built && refused > 0;
        if (built) {
            mask |= itemBit(ImgHotkey);
        } else {
            line(error);
            keysFailed = true;
        }
    }
    // Only a key image that could not be built is listed as not sent.
    if (keysFailed)
        failed << itemName(ImgHotkey);
    if (foreign) {
        line(tmk::LangFmtOr(m_env.language, QStringLiteral("sForeignPluList"),
                            QStringLiteral("%s is a foreign PLU list; send it with Download PLU. No PLU is sent to this scale."),
                            {QFileInfo(path).fileName()}));
        // A foreign list sends no PLU; the key file named for the row may still have been added
        // above.
        failed << itemName(ImgPlu);
        return;
    }
    QString error;
    // The .MSG file next to the PLU file is merged before the build; a merge error is reported but
    // the build goes on.
    tmk::MergeMessageTable(changeFileExt(path, QStringLiteral(".MSG")), path, m_env.images.line, nullptr, &error);
    if (!error.isEmpty())
        line(error);
    line(LangStr("sPreparePluData"));
    // Clears the builder's incomplete state before each new build.
    m_builder.clearIncomplete();
    bool built = false;
    // TXP sheets and names without an extension are read as sheets first; an unreadable sheet or a
    // refusal from noPluRefusal leaves no PLU image, even after a successful build.
    if (ext == QLatin1String("TXP") || ext.isEmpty()) {
        bool readable = false;
        const QList<tmk::TPlu> plus = m_builder.readSheetPlus(path, &readable);
        built = readable && m_builder.BuildPLUImage(path, plus);
        if (const QString refusal = noPluRefusal(*m_env.language, path, plus); built && !refusal.isEmpty()) {
            line(refusal);
            built = false;
        }
    } else {
        // Every other extension goes to the builder's own reader.
        built = m_builder.BuildPLUImage(path);
    }
    if (!built) {
        failed << itemName(ImgPlu);   // the builder has told why
        return;
    }
    // The PLU companions (message, mapped, user font) are added only after the PLU image was
    // built.
    mask |= PluItems(*m_env.profile, m_env.images.chinese());
}

// Fills mask with the items built for this scale and failed with the names of the items left out;
// files gives the grid row whose file cells this scale uses.
void DataDownloads::prepareScale(const DataChoices &choices, const RowState &files, int row, const QString &address,
                                 ItemMask &mask, QStringList &failed)
{
    // Reset for each scale, so cut keys on one scale do not mark the next.
    m_keysCut = false;
    const ScaleGrid &grid = *m_env.grid;
    ScaleProfile &profile = *m_env.profile;
    // The file a cell names, in the work folder; empty for an empty cell.
    const auto named = [&](int col) {
        const QString cell = grid.text(files.fileRow, col);
        return cell.isEmpty() ? QString() : resolve(cell);
    };
    // A chosen item whose file cell is empty for this scale: nothing of it can go.
    const auto noFileNamed = [&](int col) {
        const QString what = col == ScaleGrid::PluFile ? QStringLiteral("PLU file")
                             : col == ScaleGrid::LabelD0 ? QStringLiteral("label D0 file")
                                                         : QStringLiteral("label D1 file");
        bool ok = false;
        const QString t = m_env.language->LangFmt(QStringLiteral("sNoFileNamedForScale"), {what}, &ok);
        return ok && t != QLatin1String("sNoFileNamedForScale")
                   ? t
                   : QStringLiteral("No %1 is named for this scale (in its row or a row above): it is not sent.").arg(what);
    };
    // One item that cannot be built is told and left out; the scale's other items still go.
    const auto refuse = [&](int item, const QString &why) {
        line(why);
        failed << itemName(item);
    };
    // The logo and label D0 are exclusive: when the logo is ticked, label D0 is not built for any
    // scale.
    if (choices[BoxLogo]) {
        // MessageType 3 takes layout 0, otherwise a no-limit PLU type takes layout 1; any other
        // scale has no logo layout (-1).
        int layout = -1;
        if (profile.MessageType == 3)
            layout = 0;
        else if (profile.PluType == kPluTypeNoLimit)
            layout = 1;
        const QString logoFile = tmk::files::findNoCase(m_env.programDir, QString::fromLatin1(kDownloadImages[ImgLogo].file));
        // The old packed logo is removed first, so a failed pack cannot leave an earlier picture
        // to be sent.
        QFile::remove(logoFile);
        QString error;
        QByteArray packed;
        // The logo bit comes from the run's shared items, so each refusal below takes it back out
        // for this scale only.
        if (layout < 0) {
            // No layout of this scale takes a logo: nothing old is sent in its place.
            mask &= ~itemBit(ImgLogo);
            refuse(ImgLogo, tmk::LangFmtOr(m_env.language, QStringLiteral("sNoLogoOnScale"),
                                           QStringLiteral("This scale takes no logo picture; the logo is not sent to it."), {}));
        } else if (!tmk::PackLogoImage(choices.logoPath, packed, layout, &error)
                   || !tmk::files::writeAtomic(logoFile, packed, &error)) {
            mask &= ~itemBit(ImgLogo);
            refuse(ImgLogo, error.isEmpty() ? QStringLiteral("The logo picture \"%1\" cannot be read.").arg(choices.logoPath)
                                            : error);
        }
    } else if (choices[BoxLabelD0]) {
        const QString label = named(ScaleGrid::LabelD0);
        if (label.isEmpty())
            refuse(ImgLabelD0, noFileNamed(ScaleGrid::LabelD0));
        else {
            line(text("sPrepareLabelD0Data", "Prepare label D0 data..."));
            QString error;
            if (BuildLabelImages(m_env.programDir, label, kLabelD0, profile, m_env.images.map, &error,
                                 m_env.images.unitOnUnitPrice, m_env.language))
                mask |= itemBit(ImgLabelD0);
            else
                refuse(ImgLabelD0, error);
        }
    }
    if (choices[BoxLabelD1]) {
        const QString label = named(ScaleGrid::LabelD1);
        if (label.isEmpty())
            refuse(ImgLabelD1, noFileNamed(ScaleGrid::LabelD1));
        else {
            line(text("sPrepareLabelD1Data", "Prepare label D1 data..."));
            QString error;
            if (BuildLabelImages(m_env.programDir, label, kLabelD1, profile, m_env.images.map, &error,
                                 m_env.images.unitOnUnitPrice, m_env.language))
                mask |= itemBit(ImgLabelD1);
            else
                refuse(ImgLabelD1, error);
        }
    }
    // The PLU cell must be filled even in per-scale mode, where the file actually read is the DPLU
    // file named after the scale's address.
    if (choices[BoxPlu] && named(ScaleGrid::PluFile).isEmpty())
        refuse(ImgPlu, noFileNamed(ScaleGrid::PluFile));
    else if (choices[BoxPlu]) {
        const QString pluFile = m_env.perScaleMode
                                    ? tmk::perScaleFilePath(m_env.programDir, QStringLiteral("DPLU"),
                                                            grid.target(row).text)
                                    : named(ScaleGrid::PluFile);
        QString keyFile;
        // The row's key file is used only outside per-scale mode; in that mode preparePlu derives
        // the keys from the PLU file.
        if (!m_env.perScaleMode && !files.hotkey.isEmpty())
            keyFile = resolve(files.hotkey);
        if (!QFileInfo(pluFile).isFile())
            refuse(ImgPlu, LangStr("sNoAssignPLUFile") + QStringLiteral(" (%1)").arg(pluFile));
        else
            preparePlu(pluFile, keyFile, mask, failed);
    }
    if (choices[BoxFunctionSet]) {
        line(text("sPrepareFunctionSet", "Prepare function set..."));
        QString error;
        QStringList warnings;
        // Built for this scale's address; the factory tick is passed so the function set matches a
        // factory run in the same download.
        const bool ok = PrepareFunction(m_env.programDir, *m_env.cfg, address, choices[BoxFactory], m_env.function,
                                        *m_env.barcodeFormat, *m_env.elements, QDateTime::currentDateTime(), &error,
                                        &warnings);
        for (const QString &w : warnings)
            line(w);
        if (ok)
            mask |= itemBit(ImgFunction);
        else
            refuse(ImgFunction, error);
    }
    if (choices[BoxUserWeightUnit]) {
        line(text("sPrepareUserWeightUnit", "Prepare user weight unit..."));
        std::array<QByteArray, 25> texts;
        // Texts are turned into ANSI bytes here, then the converter keeps only the characters
        // listed in the loaded font codes, within the scale's font limit.
        for (int i = 0; i < 25; ++i)
            texts[size_t(i)] = tmk::toAnsi(m_env.userWeightUnits[size_t(i)]);
        const QList<quint16> &codes = m_env.fonts->codes();
        const int limit = profile.LfzkLimit;
        const int pluType = profile.PluType;
        const bool full = m_env.images.isFullCode;
        QString error;
        if (PrepareUserWeightUnit(m_env.programDir, texts,
                                  [&](const QByteArray &t) { return tmk::FontCodeMap::listedOnlyText(t, codes, limit, pluType, full); },
                                  &error))
            mask |= itemBit(ImgUnits);
        else
            refuse(ImgUnits, error);
    }
}

bool DataDownloads::Download1Click(const DataChoices &choices)
{
    TransferControl &control = *m_env.control;
    tmk::TScaleBusComm &comm = *m_env.comm;
    // Nothing ticked: nothing is sent and no row is marked, and the user is told so. The
    // extra characters' library is chosen by the program under Chinese in China, never by the
    // user: it goes along with what the user chose and is no choice of its own.
    if (!AnyUserChoice(choices)) {
        // Without a message callback the refusal is silent, but nothing is sent either way.
        if (m_env.message)
            m_env.message(text("sNothingChosen", "Nothing was chosen to download: tick the data to send."));
        return false;
    }
    // Another transfer (a broadcast, the function-set run, the parameter upload) ends first.
    while (control.isBusy() && m_env.waitStep)
        m_env.waitStep();
    // Returns false when the lock is not free, after telling the user when a message callback is
    // set.
    if (!lockFreeOrTellBusy(control, m_env.message, [this](const char *key) { return LangStr(key); }))
        return false;
    // This run starts here: a stop asked before it (Esc while nothing ran) is not its own.
    control.clearAbort();
    // The trace timer is off during the run; restore turns it back on and resets the retry wait,
    // and every exit after this point calls it.
    if (m_env.traceTimer)
        m_env.traceTimer(false);
    const auto restore = [&] {
        comm.setRetryInterval(m_env.retryInterval);
        if (m_env.traceTimer)
            m_env.traceTimer(true);
    };
    // Both the profile and the transfer take the number of font libraries loaded now, so a library
    // loaded since the last run is counted.
    m_env.profile->LfzkLimit = m_env.fonts->loadedCount();
    m_transfer.setLfzkListCount(m_env.fonts->loadedCount());
    // A factory run waits longer for each reply.
    comm.setRetryInterval(choices[BoxFactory] ? kFactoryReplyWaitMs : m_env.retryInterval);

    // The libraries every scale shares, built before any scale is served.
    ItemMask global = 0;
    FontDownloadChoice fonts;
    fonts.singleByte = choices[BoxSingleFont];
    fonts.doubleByte = choices[BoxDoubleFont];
    fonts.other = choices[BoxOtherFont];
    // Asked whenever a font is chosen; the missing libraries are built whatever the answer.
    if ((fonts.singleByte || fonts.doubleByte) && m_env.askRebuild)
        fonts.rebuild = m_env.askRebuild();
    if (fonts.singleByte || fonts.doubleByte || fonts.other) {
        FontDownloadContext context;
        context.codes = m_env.fonts->codes();
        context.inUse = m_env.fonts->loadedCount();
        context.chineseChina = m_env.images.chineseChina();
        context.fixedLfzk = m_env.fixedLfzk;
        context.family = m_env.profile->Family;
        context.wide = m_env.profile->SubType == 4;
        QList<int> items;
        // A library that cannot be built stops the whole run before any scale; every selected row
        // is marked as an error.
        if (!PrepareFontItems(*m_env.libraries, fonts, context, items)) {
            failBeforeScales(m_env.libraries->lastError());
            restore();
            return false;
        }
        for (int i : std::as_const(items))
            global |= itemBit(i);
    }
    if (choices[BoxClearAccount]) {
        QString error;
        if (!PrepareClearAccount(m_env.programDir, &error)) {
            failBeforeScales(error);
            restore();
            return false;
        }
        global |= itemBit(ImgClearAccount);
    }
    // The logo and input method bits go to every scale; prepareScale removes the logo where it
    // cannot be built.
    if (choices[BoxLogo])
        global |= itemBit(ImgLogo);
    if (choices[BoxInputMethod])
        global |= itemBit(ImgInputMethod);

    // The factory set-up is a run of its own over the selected scales, served first; it takes
    // the transfer lock itself, so it goes before this run takes it.
    if (choices[BoxFactory]) {
        // Without a factory callback the factory set-up is only reported as left out.
        if (m_env.factoryDownload)
            m_env.factoryDownload();
        else
            line(tmk::LangFmtOr(m_env.language, QStringLiteral("sFactoryNotSent"),
                                QStringLiteral("The factory parameters cannot be sent by this version; they are left out."), {}));
        // The factory run may leave the retry wait changed, so this run sets the factory wait
        // again.
        comm.setRetryInterval(kFactoryReplyWaitMs);
    }
    // The factory set-up alone: its own run served the scales, and this one has nothing for them.
    if (!AnyScaleChoice(choices) && !global) {
        restore();
        return true;
    }
    // Taken only now, after the factory run has released the lock; a lock taken meanwhile by
    // something else ends here.
    TransferRun frame(control, *m_env.status, *m_env.log);
    if (!frame.acquired()) {
        restore();
        return false;
    }
    // Cleared again because the factory run came between.
    control.clearAbort();
    QString error;
    if (!openTransport(&error)) {
        line(error);
        closing("sLastDownloadData", "Last download data time:", 54);
        restore();
        return false;
    }
    // Counted over all scales of this run; checked at the end to say nothing was sent.
    m_sentItems = 0;

    const ScaleGrid &grid = *m_env.grid;
    RowState files;
    // The key file starts from row 1 and is replaced by each later row that names one.
    files.hotkey = grid.text(1, ScaleGrid::KeyFile);
    PerScaleRules perScale = rules(48);
    // Each row passed updates the row state, so a row with empty file cells uses the nearest row
    // above that names one.
    perScale.passing = [&](int row) {
        if (!grid.text(row, ScaleGrid::LabelD0).isEmpty() || !grid.text(row, ScaleGrid::LabelD1).isEmpty()
            || !grid.text(row, ScaleGrid::PluFile).isEmpty())
            files.fileRow = row;
        if (!grid.text(row, ScaleGrid::KeyFile).isEmpty())
            files.hotkey = grid.text(row, ScaleGrid::KeyFile);
    };
    const WalkResult walked = forEachMarkedScale(walk(), perScale, [&](MarkedScale &scale) {
        m_transfer.IsOldScaleFirmware();
        // Each scale starts from the shared items; prepareScale adds its own and may remove the
        // logo.
        ItemMask mask = global;
        prepareScale(choices, files, scale.row, scale.target.text, mask, scale.notSent);
        bool ok = areasFit();
        // PLU download areas are cleared before sending, and only when a PLU image is going; a
        // failed clear sends nothing more to this scale.
        if (ok && (mask & itemBit(ImgPlu))) {
            if (!m_transfer.ClearDownloadAreas()) {
                line(LangStr("sCommunicateError"));
                line(comm.lastStatus());
                scale.notSent << itemName(ImgPlu);
                ok = false;
            } else {
                ++m_sentItems;   // the scale's PLU areas were cleared: the run changed it
            }
        }
        // Taken after the area clear, so a scale that was only cleared still counts as having got
        // nothing.
        const int sentBefore = m_sentItems;
        ok = ok && sendItems(mask, scale.notSent);
        // Checks after the send that the cleared areas still hold what was written; otherwise the
        // scale fails.
        if (ok && !m_transfer.ClearedAreasHeld()) {
            line(LangStr("sErasedSinceWritten"));
            line(comm.lastStatus());
            ok = false;
        }
        // A scale that got nothing went through nothing: it is no success.
        if (ok && m_sentItems == sentBefore && scale.notSent.isEmpty()) {
            line(text("sNothingToSendScale", "Nothing of what was chosen is there to send to this scale."));
            return Visit::Failed;
        }
        // Keys the record could not carry went as free keys: the row does not end OK.
        return !ok ? Visit::Failed : m_keysCut ? Visit::Incomplete : Visit::Ok;
    });
    // Nothing served at all (no selected scale answered), so the user is told to check the
    // selection, in the status and in a message box.
    if (!walked.served) {
        line(text("sCheckSelectionIpSn", "Please check the selected scales and their IP address or serial number!"));
        if (m_env.message)
            m_env.message(text("sCheckSelectionIpSn", "Please check the selected scales and their IP address or serial number!"));
    }
    // The transport is closed before the closing line so the log entry is written after the port
    // is freed.
    closeTransport();
    // A run that got nothing onto any scale says so before its closing line.
    if (walked.served && m_sentItems == 0)
        line(text("sNothingSent", "Nothing was sent to any scale."));
    closing("sLastDownloadData", "Last download data time:", 54);
    restore();
    // True means the run took place, not that any scale succeeded.
    return true;
}

// With a task, serves only the task's scale and records the outcome in the task's hotkey state;
// without one, serves every marked scale.
bool DataDownloads::Downloadshortcut1Click(tmk::TCorvexMachine *task)
{
    TransferControl &control = *m_env.control;
    TransferRun frame(control, *m_env.status, *m_env.log);
    // A task finds the program busy quietly; it is tried again later.
    if (!frame.acquiredOrTellBusy(task ? nullptr : m_env.message, *m_env.language))
        return false;
    control.clearAbort();
    QString error;
    if (!openTransport(&error)) {
        line(error);
        closing("sLastDownloadHotkey", "Last download hotkey time:", 58);
        return false;
    }
    // The transfer needs the current font library count before any image is sent.
    m_transfer.setLfzkListCount(m_env.fonts->loadedCount());
    const ScaleGrid &grid = *m_env.grid;
    tmk::TScaleBusComm &comm = *m_env.comm;
    // The key and PLU cells start from row 1 and follow the last row naming them, as in
    // Download1Click.
    QString hotkey = grid.text(1, ScaleGrid::KeyFile);
    QString pluFile = grid.text(1, ScaleGrid::PluFile);
    // Task state: 0 for keys sent whole, -1 for a failure or cut keys, -2 for a scale not reached.
    const auto setTaskState = [&](int state) {
        if (task)
            task->tasks[tmk::TCorvexMachine::TaskHotkey].State = state;
    };
    PerScaleRules perScale = rules(58);
    perScale.passing = [&](int row) {
        if (!grid.text(row, ScaleGrid::KeyFile).isEmpty())
            hotkey = grid.text(row, ScaleGrid::KeyFile);
        if (!grid.text(row, ScaleGrid::PluFile).isEmpty())
            pluFile = grid.text(row, ScaleGrid::PluFile);
    };
    // A task serves its own scale only.
    if (task)
        perScale.passOver = [&](int row) {
            // The task's address is parsed into the same target text the grid uses, so both sides
            // compare in one form.
            return tmk::LinkTarget::fromAddressText(QString::fromLatin1(task->text(tmk::TCorvexMachine::Address))).text
                   != grid.target(row).text;
        };
    perScale.unreached = [&](int, bool) { setTaskState(-2); };
    forEachMarkedScale(walk(), perScale, [&](MarkedScale &scale) {
        const QString &address = scale.target.text;
        // A map overlap fails the scale before any key file is read.
        if (!areasFit()) {
            setTaskState(-1);
            return Visit::Failed;
        }
        QString keyFile;
        // Key file choice: the per-scale HK file, else the row's key file, else the PLU file with
        // .KEY, e.g. PLU cell "shop\day.txp" and no key cell gives "shop\day.KEY" in the work
        // folder.
        if (m_env.perScaleMode)
            keyFile = tmk::perScaleFilePath(m_env.programDir, QStringLiteral("HK"), address);
        else if (!hotkey.isEmpty())
            keyFile = resolve(hotkey);
        else if (!pluFile.isEmpty())
            keyFile = resolve(changeFileExt(pluFile, QStringLiteral(".KEY")));
        // An empty or missing key file fails this scale; the path is shown when there is one.
        if (keyFile.isEmpty() || !QFileInfo(keyFile).isFile()) {
            line(text("sHotkeyFileNotExist", "The hotkey file does not exist!")
                 + (keyFile.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(keyFile)));
            setTaskState(-1);
            return Visit::Failed;
        }
        line(text("sPrepareHotkeyData", "Prepare hotkey data") + QStringLiteral("..."));
        QStringList notes;
        int refused = 0;
        // refused counts the keys whose codes the record could not carry; they still go as free
        // keys.
        bool ok = BuildKeyImage(m_env.programDir, keyFile, m_env.profile->PluType, keySettings(), &error, &notes, &refused);
        for (const QString &n : std::as_const(notes))
            line(n);
        if (!ok)
            line(error);
        if (ok) {
            line(text("sDownloadHotkey", "Download hotkey"));
            const ScaleTransfer::Sent sent = m_transfer.SendChosenImage(ImgHotkey);
            ok = sent == ScaleTransfer::Sent::Done;
            // A missing image is told by the sender, so only a failed send adds the communication
            // error and status.
            if (sent == ScaleTransfer::Sent::Failed) {
                line(LangStr("sCommunicateError"));
                line(comm.lastStatus());
            }
        }
        // Keys whose codes the record could not carry went as free keys: the row is not OK, and
        // a task's file stays for the next time.
        const bool whole = ok && refused == 0;
        setTaskState(whole ? 0 : -1);
        // Only a task whose keys went whole moves its key file to bak under the program folder, so
        // a cut or failed file is tried again next time.
        if (whole && task) {
            const QString bak = QDir(m_env.programDir).filePath(QStringLiteral("bak"));
            QDir().mkpath(bak);
            MoveSentFile(keyFile, QDir(bak).filePath(QFileInfo(keyFile).fileName()));
        }
        // Ok when whole, Incomplete when sent with cut keys, Failed when nothing went.
        return whole ? Visit::Ok : ok ? Visit::Incomplete : Visit::Failed;
    });
    closeTransport();
    closing("sLastDownloadHotkey", "Last download hotkey time:", 58);
    return true;
}

bool DataDownloads::DownloadFunctionSet()
{
    TransferControl &control = *m_env.control;
    // Takes the lock with the message callback, so a busy program is always told here.
    TransferRun frame(control, *m_env.status, *m_env.log);
    if (!frame.acquiredOrTellBusy(m_env.message, *m_env.language))
        return false;
    control.clearAbort();
    QString error;
    if (!openTransport(&error)) {
        line(error);
        closing("sLastDownloadData", "Last download data time:", 58);
        return false;
    }
    // The transfer needs the current font library count before sending.
    m_transfer.setLfzkListCount(m_env.fonts->loadedCount());
    tmk::TScaleBusComm &comm = *m_env.comm;
    const WalkResult walked = forEachMarkedScale(walk(), rules(48), [&](MarkedScale &scale) {
        const QString &address = scale.target.text;
        line(text("sPrepareFunctionSet", "Prepare function set..."));
        QStringList warnings;
        // The factory flag is always false here; only Download1Click sends the function set with a
        // factory run.
        bool ok = PrepareFunction(m_env.programDir, *m_env.cfg, address, false, m_env.function, *m_env.barcodeFormat,
                                  *m_env.elements, QDateTime::currentDateTime(), &error, &warnings);
        for (const QString &w : std::as_const(warnings))
            line(w);
        if (!ok) {
            line(error);
        } else {
            line(LangStr("sDownload") + QStringLiteral(" Function set"));
            QStringList barcodeWarnings, refusedBarcodes;
            const ScaleTransfer::Sent sent = m_transfer.SendChosenImage(ImgFunction);
            // The other barcodes go only after the function image was sent whole; otherwise they
            // are not tried.
            ok = sent == ScaleTransfer::Sent::Done
                 && DownloadOtherBarcodes(comm, m_env.programDir, *m_env.elements, m_env.showPt, *m_env.language,
                                          &barcodeWarnings, &refusedBarcodes);
            for (const QString &w : std::as_const(barcodeWarnings))
                line(w);
            for (const QString &r : std::as_const(refusedBarcodes))
                line(r);
            // A missing image has already been told by the sender, so the communication error
            // follows only the other failures.
            if (!ok && sent != ScaleTransfer::Sent::Missing) {
                line(LangStr("sCommunicateError"));
                line(comm.lastStatus());
            }
            // A user barcode refused went as an empty format: the scale does not hold it, the
            // row is not OK.
            if (ok && !refusedBarcodes.isEmpty())
                return Visit::Incomplete;
        }
        return ok ? Visit::Ok : Visit::Failed;
    });
    // No marked scale was served, so the user is told in the status and, with a callback, in a
    // message.
    if (!walked.served) {
        line(text("sCheckSelectionIpSn", "Please check the selected scales and their IP address or serial number!"));
        if (m_env.message)
            m_env.message(text("sCheckSelectionIpSn", "Please check the selected scales and their IP address or serial number!"));
    }
    closeTransport();
    closing("sLastDownloadData", "Last download data time:", 58);
    // True means the run took place; the rows carry each scale's outcome.
    return true;
}

} // namespace tmk5824
