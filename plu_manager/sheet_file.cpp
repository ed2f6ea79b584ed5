#include "sheet_file.h"
#include "plu_manager/itemdesk_startup.h"
#include "foreign_formats.h"
#include "itemdesk_db.h"
#include "nutrition.h"
#include "plu_binary_file.h"

#include "core/base/parallel_chunks.h"
#include "core/base/user_text.h"
#include "core/base/ansi_codec.h"
#include "core/base/files.h"
#include "core/base/ini_file.h"
#include "core/base/rtl.h"
#include "core/config.h"
#include "core/file_kinds.h"
#include "core/hotkey_layout.h"
#include "core/key_records.h"
#include "core/message_block.h"
#include "core/plu_sheet.h"
#include "core/rebate_file.h"
#include "core/weight_units.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSet>
#include <QThreadPool>
#include <algorithm>
#include <cstring>

namespace itemdesk {

namespace {

QString upperSuffix(const QString &path) { return QFileInfo(path).suffix().toUpper(); }

bool isAscii(QByteArrayView bytes)
{
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// .PLU, .TXP, .TXU and sheets without extension keep the rebate schedule beside them.
bool keepsSchedule(const QString &path)
{
    const QString ext = upperSuffix(path);
    return ext.isEmpty() || ext == QLatin1String("PLU") || ext == QLatin1String("TXP") || ext == QLatin1String("TXU");
}

QString absoluteName(const QString &path) { return QFileInfo(path).absoluteFilePath().left(255); }

// Splits one .CSV line at commas; a field that starts with a quote runs to its closing quote
// ("" inside stands for one quote).
QStringList splitCsv(const QString &line)
{
    QStringList out;
    QString field;
    int i = 0;
    const int n = int(line.size());
    while (true) {
        field.clear();
        if (i < n && line.at(i) == u'"') {
            ++i;
            while (i < n) {
                if (line.at(i) == u'"') {
                    if (i + 1 < n && line.at(i + 1) == u'"') {
                        field += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += line.at(i++);
            }
            while (i < n && line.at(i) != u',')   // anything after the closing quote is kept
                field += line.at(i++);
        } else {
            while (i < n && line.at(i) != u',')
                field += line.at(i++);
        }
        out << field;
        if (i >= n)
            break;
        ++i;   // the comma
    }
    return out;
}

QString csvField(const QString &text)
{
    if (!text.contains(u',') && !text.contains(u'"'))
        return text;
    QString q = text;
    q.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + q + u'"';
}

// Messages as the .MSG keeps them: text lines; a message never has more lines than its block.
// A message still as read keeps the bytes it was read from.
QList<tmk::AnsiString> messageBlocks(const PluSheet &sheet, int blockLines)
{
    QList<tmk::AnsiString> out;
    out.reserve(sheet.messages.size());
    for (int i = 0; i < sheet.messages.size(); ++i) {
        const auto raw = sheet.rawMessages.constFind(i);
        const QByteArray bytes = sheetBytes(sheet.messages.at(i), raw == sheet.rawMessages.cend()
                                                                     ? std::nullopt : std::optional<RawText>(*raw));
        QByteArray text;
        // Split at CR LF only: a lone LF stays inside its line.
        int count = 0;
        qsizetype start = 0;
        while (count < blockLines) {
            const qsizetype br = bytes.indexOf("\r\n", start);
            if (count > 0)
                text += "\r\n";
            ++count;
            if (br < 0) {
                text += bytes.mid(start);
                break;
            }
            text += bytes.mid(start, br - start);
            start = br + 2;
        }
        out << text;
    }
    return out;
}

QDateTime fileTime(const QString &path) { return QFileInfo(path).lastModified(); }

// A side file that is there (a link to nothing too) and may be read by its bound; a refused
// one is told in *problems and left out, as a missing one is, and marked unread so that a save
// does not write over it.
bool sideFilePresent(const QString &file)
{
    const QFileInfo fi(file);
    return fi.exists() || fi.isSymLink();
}

void markUnread(PluSheet &sheet, const QString &file, const QString &why, QStringList *problems)
{
    const QString absolute = QFileInfo(file).absoluteFilePath();
    if (!sheet.unreadSideFiles.contains(absolute))
        sheet.unreadSideFiles << absolute;
    if (problems)
        *problems << tmk::files::namedReadError(file, why);
}

bool readableSideFile(PluSheet &sheet, const QString &file, SideFile side, QStringList *problems)
{
    if (!sideFilePresent(file))
        return false;
    QString why;
    if (tmk::files::checkReadable(file, readBoundOf(side), &why))
        return true;
    markUnread(sheet, file, why, problems);
    return false;
}

void readInfo(PluSheet &sheet, const QString &path, QStringList *problems)
{
    sheet.ClearInfoTexts();
    const QString info = sheetSideFile(path, QStringLiteral(".INFO"));
    QList<QByteArray> lines;
    if (!readableSideFile(sheet, info, SideFile::Info, problems))
        return;
    if (QString why; !tmk::readUserAnsiLines(info, lines, &why, readBoundOf(SideFile::Info), &sheet.readAs.info)) {
        markUnread(sheet, info, why, problems);
        return;
    }
    const bool four = fourBlockInfo(sheet.rules());
    const tmk::InfoTexts t = tmk::parseInfoLines(lines, four);
    for (int i = 0; i < (four ? 4 : 3); ++i) {
        std::optional<RawText> &raw = sheet.rawInfo[size_t(i)];
        const QString text = sheetTextKeepingBytes(t[i], raw);
        if (text.size() > 255)
            raw.reset();   // the text is cut: what is kept is what is shown
        sheet.infoTexts[i] = text.left(255);
    }
}

// Takes out of the set the side files of the sheet that were not read when it was opened: they
// are left as they are, and *warnings says so, naming each.
void keepUnreadSideFiles(const PluSheet &sheet, tmk::files::ReplacementSet &set, QStringList *warnings)
{
    for (const QString &file : sheet.unreadSideFiles)
        if (set.drop(file) && warnings)
            *warnings << QStringLiteral("%1 was not read when the sheet was opened, so it was not written over; "
                                        "the sheet's other files were saved.")
                             .arg(QDir::toNativeSeparators(file));
}

// Adds a text file of the sheet to the set in the form the readers take back (core/base/
// user_text.h). False with *error naming the file and the line when it holds what no reader
// takes (a NUL): nothing of the set is written then.
bool addUserText(tmk::files::ReplacementSet &set, const QString &path, const QByteArray &ansi,
                 tmk::UserTextEncoding as, QString *error)
{
    QByteArray bytes;
    QString why;
    if (!tmk::userTextToWrite(ansi, bytes, &why, tmk::AnsiCodec::current(), as)) {
        if (error)
            *error = tmk::userTextFileRefusal(path, why);
        return false;
    }
    set.add(path, bytes);
    return true;
}

bool stageInfo(const PluSheet &sheet, const QString &path, tmk::files::ReplacementSet &set, QString *error)
{
    tmk::InfoTexts texts;
    for (int i = 0; i < 4; ++i)
        texts[i] = sheetBytes(sheet.infoTexts[i], sheet.rawInfo[size_t(i)]);
    return addUserText(set, sheetSideFile(path, QStringLiteral(".INFO")),
                       tmk::files::joinAnsiLines(tmk::infoFileLines(texts, fourBlockInfo(sheet.rules()))),
                       sheet.readAs.info, error);
}

bool rowsForFile(const PluSheet &sheet, QList<tmk::TPlu> &plus, QString *error)
{
    int badRow = 0, badCol = 0;
    plus = sheet.plusForFile(&badRow, &badCol);
    if (badRow) {
        if (error)
            *error = ItemdeskText("sRowColumnNoNumber", {badRow, badCol});
        return false;
    }
    return true;
}

void emptySheet(PluSheet &sheet)
{
    sheet.InitStringGrid();
    sheet.messages.clear();
    sheet.rawMessages.clear();
    sheet.rawInfo = {};
    sheet.sixteenLines = false;
    sheet.messageFileTime = QDateTime();
    sheet.ClearInfoTexts();
    sheet.rebates.reset();
    sheet.unreadSideFiles.clear();
    sheet.readAs = {};
    sheet.setFileName(QString());
}

} // namespace

QString sheetSideFile(const QString &sheetPath, const QString &extension)
{
    const QFileInfo fi(sheetPath);
    return tmk::files::findNoCase(fi.absolutePath(), fi.completeBaseName() + extension);
}

QStringList OpenDialogFilters()
{
    // The name as the program shows it, then the patterns the dialog lists.
    static const char *const entries[][2] = {
        {"All Files(*.TXP;*.TXU,*.CSV)", "*.TXP *.TXU *.CSV *.PLU"},
        {"PLU sheet files(*.TXP)", "*.TXP"},
        {"PLU update files(*.TXU)", "*.TXU"},
        {"PLU CSV files(*.CSV)", "*.CSV"},
        {"Yamato PLU files(*.TXT)", "*.TXT"},
        {"Yamato-A PLU files(*.TXT)", "*.TXT"},
        {"Taihang PLU files(*.TXT)", "*.TXT"},
        {"Toledo-13 PLU files(*.TXT)", "*.TXT"},
        {"Toledo-18 PLU files(*.TXT)", "*.TXT"},
        {"Digi PLU files(*.TXT)", "*.TXT"},
        {"RedFlag PLU files(*.TXT)", "*.TXT"},
        {"Yanfan PLU files(*.TXT)", "*.TXT"},
        {"Tian hong PLU files(*.TXT)", "*.TXT"},
        {"Shang hai DJL PLU files(*.TXT)", "*.TXT"},
        {"WQT PLU files(*.TXT)", "*.TXT"},
        {"Indonesia PLU files(*.CSV)", "*.CSV"},
        {"PEXLUN7(*.TXT;*.plu;*.XLS)", "*.TXT *.plu *.XLS"},
    };
    QStringList out;
    for (const auto &e : entries)
        out << QStringLiteral("%1 (%2)").arg(QString::fromLatin1(e[0]), QString::fromLatin1(e[1]));
    return out;
}

SheetReader ReaderOfFilter(int filterIndex, const QString &path)
{
    const QString ext = upperSuffix(path);
    switch (filterIndex) {
    case 1:
        if (ext == QLatin1String("PLU"))
            return SheetReader::Binary;
        return ext == QLatin1String("CSV") ? SheetReader::Csv : SheetReader::Text;
    case 4: return SheetReader::Csv;
    case 5: return SheetReader::Yamato;
    case 6: return SheetReader::YamatoA;
    case 7: return SheetReader::Taihang;
    case 8:
    case 9: return SheetReader::Toledo;
    case 10: return SheetReader::Digi;
    case 11: return SheetReader::RedFlag;
    case 13: return SheetReader::TianHong;
    case 14: return SheetReader::ShanghaiDjl;
    case 15: return SheetReader::Wqt;
    case 16: return SheetReader::IndonesiaCsv;
    case 17: return ext == QLatin1String("XLS") ? SheetReader::Pexlun7Xls : SheetReader::Pexlun7Text;
    default: return SheetReader::Text;   // 2, 3, 12 (Yanfan) and any other
    }
}

bool isForeignReader(SheetReader reader)
{
    return reader != SheetReader::Text && reader != SheetReader::Csv && reader != SheetReader::Binary;
}

QStringList SaveDialogFilters(const SheetRules &rules)
{
    if (rules.languageCode == QLatin1String("VENEZUELA"))
        return {QStringLiteral("PLU sheet files(*.TXP) (*.TXP)"), QStringLiteral("PLU update files(*.TXU) (*.TXU)"),
                QStringLiteral("PLU CSV files(*.CSV) (*.CSV)")};
    return {QStringLiteral("PLU sheet files (*.TXP)")};
}

bool fourBlockInfo(const SheetRules &rules) { return tmk::fourBlockInfo(rules.languageCode, rules.scaleType); }

namespace {
constexpr qint64 kMB = 1024 * 1024;
}

tmk::files::ReadBound readBoundOf(SheetReader reader)
{
    // Text lists: 20000 PLU lines of at most 512 bytes (1 KB with messages), doubled for UTF-16,
    // and at most 100000 lines (room for empty lines between the PLUs).
    const auto text = [](qint64 mb, const char *kind) {
        return tmk::files::ReadBound{mb * kMB, QString::fromUtf8(kind), true, 100000};
    };
    switch (reader) {
    case SheetReader::Text: return text(32, "a PLU sheet");
    case SheetReader::Csv: return text(32, "a PLU CSV sheet");
    // The one bound of both programs' .PLU files.
    case SheetReader::Binary: return tmk::kinds::binaryPluFile();
    case SheetReader::Yamato: return text(32, "a Yamato PLU file");
    case SheetReader::YamatoA: return text(32, "a Yamato-A PLU file");
    case SheetReader::Taihang: return text(32, "a Taihang PLU file");
    case SheetReader::Toledo: return text(32, "a Toledo PLU file");
    case SheetReader::Digi: return text(32, "a Digi PLU file");
    case SheetReader::RedFlag: return text(40, "a RedFlag PLU file");
    case SheetReader::TianHong: return text(40, "a Tian hong PLU file");
    case SheetReader::ShanghaiDjl: return text(40, "a Shang hai DJL PLU file");
    case SheetReader::Wqt: return text(40, "a WQT PLU file");
    case SheetReader::IndonesiaCsv: return text(40, "an Indonesia PLU file");
    case SheetReader::Pexlun7Text: return text(32, "a PEXLUN7 PLU file");
    case SheetReader::Pexlun7Xls: return {64 * kMB, QStringLiteral("a PEXLUN7 workbook")};
    }
    return text(32, "a PLU file");
}

tmk::files::ReadBound readBoundOf(SideFile side)
{
    switch (side) {
    // 20000 messages of 16 lines (1 KB a message), doubled for UTF-16.
    case SideFile::Messages: return {64 * kMB, QStringLiteral("a message file"), true, 400000};
    case SideFile::Info: return {1 * kMB, QStringLiteral("an information text file"), true, 10000};
    case SideFile::RebateMap: return {4 * kMB, QStringLiteral("a rebate map"), true, 100000};
    case SideFile::RebateSchedule: return {1 * kMB, QStringLiteral("a rebate schedule"), true, 10000};
    case SideFile::Keys: return tmk::kinds::keyTable();
    }
    return {1 * kMB, QString(), true, 10000};
}

LineProblems::LineProblems(const QString &path) : m_name(QFileInfo(path).fileName()) {}

void LineProblems::add(int line, const QString &why)
{
    for (Entry &e : m_entries)
        if (e.why == why) {
            ++e.count;
            return;
        }
    if (m_entries.size() < 20) {
        m_entries.append({why, line, 1});
        return;
    }
    if (m_others++ == 0)
        m_firstOther = line;
}

void LineProblems::addTo(QStringList *problems) const
{
    if (!problems)
        return;
    for (const Entry &e : m_entries)
        *problems << (e.count == 1 ? ItemdeskText("sFileLineProblem", {m_name, e.first, e.why})
                                   : ItemdeskText("sFileLinesProblem", {m_name, e.first, e.count - 1, e.why}));
    if (m_others > 0)
        *problems << ItemdeskText("sFileLinesUnread", {m_name, m_firstOther, m_others - 1});
}

// The messages of a message file as the sheet keeps them.
struct SheetMessages {
    QStringList messages;
    QHash<int, RawText> raw;
    bool sixteenLines = false;
    QList<qsizetype> cut;   // as tmk::MessageList::cut
};

SheetMessages sheetMessagesOf(const tmk::MessageList &list)
{
    SheetMessages out;
    out.messages.reserve(std::min<qsizetype>(list.messages.size(), SheetRowCount));
    for (const tmk::AnsiString &m : list.messages) {
        QByteArrayView v(m);
        while (v.endsWith("\r\n"))   // the list keeps no trailing empty lines
            v.chop(2);
        if (isAscii(v)) {
            out.messages << QString::fromLatin1(v);
            continue;
        }
        std::optional<RawText> raw;
        out.messages << sheetTextKeepingBytes(v.toByteArray(), raw);
        if (raw)
            out.raw.insert(int(out.messages.size() - 1), *raw);
    }
    while (out.messages.size() > SheetRowCount)
        out.messages.removeLast();
    out.sixteenLines = list.sixteenLines;
    out.cut = list.cut;
    return out;
}

// What was read ahead of a sheet's PLU lines and of its message file.
struct AheadLines {
    bool read = false;   // the sheet's bytes were read
    QByteArray bytes;
    bool ok = false;     // and read as PLU lines
    QList<tmk::TPlu> plus;
    QList<tmk::LineError> errors;
    tmk::UserTextEncoding readAs = tmk::UserTextEncoding::CodePage;
};
struct AheadMessages {
    QString path;
    bool read = false;   // the file's bytes were read
    QByteArray bytes;
    bool ok = false;     // and read as messages
    SheetMessages messages;
    tmk::UserTextEncoding readAs = tmk::UserTextEncoding::CodePage;
};

struct SheetReadAhead::Read {
    QByteArray codePage;
    std::future<AheadLines> lines;
    std::future<AheadMessages> messages;
};

// Whether the file at `path` is a regular file that holds `bytes` and nothing else, compared
// piece by piece as it is read.
bool fileHolds(const QString &path, const QByteArray &bytes)
{
    qsizetype at = 0;
    bool same = true;
    const bool read = tmk::files::scanFile(path, [&](QByteArrayView piece) {
        same = at + piece.size() <= bytes.size() && std::memcmp(piece.data(), bytes.constData() + at, size_t(piece.size())) == 0;
        at += piece.size();
        return same;
    });
    return read && same && at == bytes.size();
}

void SheetReadAhead::start(const QString &path, int filterIndex, const tmk::PluLineOptions &options)
{
    m_read.reset();
    if (path.isEmpty() || ReaderOfFilter(filterIndex, path) != SheetReader::Text)
        return;
    m_path = path;
    m_options = options;
    auto read = std::make_shared<Read>();
    read->codePage = tmk::AnsiCodec::current().codePage();
    // The lines on the thread for work set aside, the messages on a pool thread beside it.
    read->lines = tmk::startAside([path, options] {
        AheadLines r;
        r.read = tmk::files::readAll(path, r.bytes, nullptr, tmk::kinds::pluSheet());
        if (r.read)
            r.ok = tmk::decodePluRecords(path, r.bytes, options, r.plus, &r.errors, nullptr, &r.readAs);
        return r;
    });
    auto messages = std::make_shared<std::packaged_task<AheadMessages()>>([path] {
        AheadMessages r;
        r.path = sheetSideFile(path, QStringLiteral(".MSG"));
        r.read = tmk::files::readAll(r.path, r.bytes, nullptr, tmk::kinds::messageFile());
        tmk::MessageList list;
        if (r.read && (r.ok = tmk::decodeMessageFile(r.path, r.bytes, list, nullptr, &r.readAs)))
            r.messages = sheetMessagesOf(list);
        return r;
    });
    read->messages = messages->get_future();
    QThreadPool::globalInstance()->start([messages] { (*messages)(); });
    m_read = std::move(read);
}

std::shared_ptr<SheetReadAhead::Read> SheetReadAhead::take(const QString &path, const tmk::PluLineOptions &options)
{
    std::shared_ptr<Read> read = std::move(m_read);
    m_read.reset();
    const bool same = read && path == m_path && options == m_options && read->codePage == tmk::AnsiCodec::current().codePage();
    return same ? read : nullptr;   // (another read ahead ends on its own and is dropped)
}

// The message file of a text sheet into the sheet's list (whole, or the list unchanged when it
// cannot be read, which is told and marks the file unread); its time is remembered. What was
// read ahead is taken when the file holds the bytes it was read from.
bool readMessageFile(PluSheet &sheet, const QString &msg, QStringList *problems, SheetReadAhead::Read *ahead = nullptr)
{
    SheetMessages read;
    QString msgError;
    bool ok = false;
    AheadMessages taken;
    if (ahead && ahead->messages.valid())
        taken = ahead->messages.get();
    if (taken.ok && taken.path == msg && fileHolds(msg, taken.bytes)) {
        read = std::move(taken.messages);
        sheet.readAs.messages = taken.readAs;
        ok = true;
    } else if (tmk::MessageList list; tmk::LoadMessageFile(msg, list, &msgError, &sheet.readAs.messages)) {
        read = sheetMessagesOf(list);
        ok = true;
    }
    if (!ok) {
        markUnread(sheet, msg, msgError, problems);
        return false;
    }
    if (problems) {
        const int max = tmk::messageFormMax(read.sixteenLines);
        for (const qsizetype i : read.cut)
            *problems << ItemdeskText("sMessageFileCut", {QFileInfo(msg).fileName(), int(i) + 1, max, max});
    }
    sheet.messages = std::move(read.messages);
    sheet.rawMessages = std::move(read.raw);
    sheet.sixteenLines = read.sixteenLines;
    sheet.messageFileTime = fileTime(msg);
    return true;
}

bool ReloadChangedMessageFile(PluSheet &sheet, QStringList *problems)
{
    // A .CSV sheet's message file is in 8-line blocks of its own, read with the sheet only.
    if (sheet.fileName().isEmpty() || upperSuffix(sheet.fileName()) == QLatin1String("CSV"))
        return false;
    const QString msg = sheetSideFile(sheet.fileName(), QStringLiteral(".MSG"));
    if (!QFileInfo(msg).isFile() || fileTime(msg) == sheet.messageFileTime)
        return false;
    if (readableSideFile(sheet, msg, SideFile::Messages, problems) && readMessageFile(sheet, msg, problems))
        return true;
    sheet.messageFileTime = fileTime(msg);   // not tried (and told) again until it changes
    return false;
}

QString rowLimitProblem(const QString &path, qint64 lines)
{
    return QStringLiteral("%1 has %2 lines; the first %3 are read.").arg(QFileInfo(path).fileName()).arg(lines).arg(SheetRowCount);
}

bool ReadSheetText(PluSheet &sheet, const QString &path, const SheetFileEnv &env, QStringList *problems, QString *error)
{
    sheet.messageFileTime = QDateTime();
    const std::shared_ptr<SheetReadAhead::Read> ahead = env.readAhead ? env.readAhead->take(path, env.options) : nullptr;
    // The PLU lines are read on the thread for work set aside while this one reads the side
    // files (unless they were read ahead); what the lines tell is told after what the side files
    // tell, as one after the other.
    QList<tmk::TPlu> plus;
    QList<tmk::LineError> lineErrors;
    QString linesError;
    tmk::UserTextEncoding linesReadAs = tmk::UserTextEncoding::CodePage;
    AheadLines aheadLines;
    if (ahead && ahead->lines.valid())
        aheadLines = ahead->lines.get();
    const bool linesAhead = aheadLines.ok && fileHolds(path, aheadLines.bytes);
    std::future<bool> linesRead;
    if (!linesAhead)
        linesRead = tmk::startAside([&path, options = env.options, &plus, &lineErrors, &linesError, &linesReadAs] {
            return tmk::readPluRecords(path, options, plus, &lineErrors, &linesError, &linesReadAs);
        });
    // Whatever happens here, the lines' read is over before what it writes to goes.
    const auto joinLines = qScopeGuard([&linesRead] {
        if (linesRead.valid())
            linesRead.wait();
    });
    // The rebate map gives a PLU's rebate only where it has an entry for its LF code: a missing
    // .REB, or one without the code, leaves the line's value.
    tmk::TRebatefile rebateMap;
    QHash<qint32, qint32> rebateOf;
    const QString reb = sheetSideFile(path, QStringLiteral(".REB"));
    if (readableSideFile(sheet, reb, SideFile::RebateMap, problems)) {
        QString rebError;
        if (!rebateMap.LoadFromFile(reb, tmk::TRebatefile::Reading::Lenient, nullptr, &rebError))
            markUnread(sheet, reb, rebError, problems);
        for (const tmk::TRebateItem &item : rebateMap.items())
            rebateOf.insert(item.LfCode, item.RebateId);
    }
    sheet.sixteenLines = false;
    sheet.messages.clear();
    sheet.rawMessages.clear();
    const QString msg = sheetSideFile(path, QStringLiteral(".MSG"));
    if (!(readableSideFile(sheet, msg, SideFile::Messages, problems) && readMessageFile(sheet, msg, problems, ahead.get())) &&
        sheet.unreadSideFiles.contains(QFileInfo(msg).absoluteFilePath()))
        sheet.messageFileTime = fileTime(msg);   // not tried (and told) again until it changes
    readInfo(sheet, path, problems);

    bool linesOk = true;
    if (linesRead.valid()) {
        linesOk = linesRead.get();
    } else {
        plus = std::move(aheadLines.plus);
        lineErrors = std::move(aheadLines.errors);
        linesReadAs = aheadLines.readAs;
    }
    if (linesOk)
        sheet.readAs.sheet = linesReadAs;
    if (!linesOk) {
        if (error)
            *error = linesError;
        return false;
    }
    if (problems) {
        LineProblems told(path);
        for (const tmk::LineError &e : lineErrors)
            told.add(e.line, e.message);
        told.addTo(problems);
        if (plus.size() > SheetRowCount)
            *problems << rowLimitProblem(path, plus.size());
    }
    // The sheet's nutrition table marks the PLUs that have nutrition rows; it is only read.
    QSet<QString> withNutrition;
    bool nutritionKnown = false;
    if (!env.programDir.isEmpty()) {
        const QString db = LfcodeNutritionFileToRead(env.programDir, path);
        if (!db.isEmpty() && QFileInfo::exists(db)) {
            LfcodeNutritionTable table;
            QStringList own;
            if (table.load(db, own)) {
                nutritionKnown = true;
                for (const NutritionRow &r : table.rows)
                    withNutrition.insert(r.lfcode);
            }
        }
    }
    if (plus.size() > SheetRowCount)
        plus.resize(SheetRowCount);
    for (tmk::TPlu &p : plus) {
        // Without a nutrition table of the sheet no PLU has nutrition rows.
        p.NutritionFlag = nutritionKnown && withNutrition.contains(QString::number(p.LfCode)) ? 1 : 0;
        const auto it = rebateOf.constFind(p.LfCode);
        if (it != rebateOf.constEnd())
            p.RebateNo = quint8(it.value());
    }
    // Every line read is a PLU row: an update sheet's lines may carry no name ("-1" keeps it),
    // and its -1 fields stay -1 through a save.
    sheet.loadRows(plus, upperSuffix(path) == QLatin1String("TXU"));
    return true;
}

bool ReadSheetCsv(PluSheet &sheet, const QString &path, QStringList *problems, QString *error)
{
    const QString msg = sheetSideFile(path, QStringLiteral(".MSG"));
    if (readableSideFile(sheet, msg, SideFile::Messages, problems)) {
        QStringList lines;
        QString msgError;
        if (tmk::readUserLines(msg, lines, &msgError, readBoundOf(SideFile::Messages), &sheet.readAs.messages)) {
            if (lines.size() > 160001)
                lines = lines.mid(0, 160001);
            while (lines.size() % 8)
                lines << QString();
            sheet.messages.clear();
            for (int i = 0; i < lines.size(); i += 8) {
                QStringList block;
                for (int k = 0; k < 8; ++k)
                    block << lines.at(i + k).left(56);
                QString text = block.join(QStringLiteral("\r\n"));
                while (text.endsWith(QLatin1String("\r\n")))
                    text.chop(2);
                // What the 8-line form keeps, as in every message file (tmk::wire::cutMessageText).
                if (text.size() > tmk::wire::kEightLineMessageMax) {
                    text.truncate(tmk::wire::kEightLineMessageMax);
                    if (text.endsWith(u'\r'))   // half a line break
                        text.chop(1);
                    if (problems)
                        *problems << ItemdeskText("sMessageFileCut", {QFileInfo(msg).fileName(), int(sheet.messages.size()) + 1,
                                                                     tmk::wire::kEightLineMessageMax,
                                                                     tmk::wire::kEightLineMessageMax});
                }
                sheet.messages << text;
            }
            while (sheet.messages.size() > SheetRowCount)
                sheet.messages.removeLast();
        } else {
            markUnread(sheet, msg, msgError, problems);
        }
    }
    readInfo(sheet, path, problems);
    QStringList lines;
    if (!tmk::readUserLines(path, lines, error, readBoundOf(SheetReader::Csv), &sheet.readAs.sheet))
        return false;
    const int n = std::min<int>(lines.size(), SheetRowCount);
    for (int i = 0; i < n; ++i) {
        tmk::TPlu p;
        if (!ParseCsvLine(lines.at(i), p)) {
            sheet.setPluCount(i);
            if (error)
                *error = QStringLiteral("%1, line %2: fewer than 16 fields; reading stopped there.")
                             .arg(QFileInfo(path).fileName()).arg(i + 1);
            return false;
        }
        sheet.PluToGridRow(p, i + 1);
    }
    sheet.setPluCount(n);
    if (problems && lines.size() > SheetRowCount)
        *problems << rowLimitProblem(path, lines.size());
    return true;
}

QString FormatCsvLine(int rowNumber, const tmk::TPlu &p)
{
    const QChar c = u',';
    QString s;
    s.reserve(96);
    s += QString::number(rowNumber) + c + csvField(sheetText(p.Name)) + c + QString::number(p.LfCode) + c +
         csvField(sheetText(p.Code)) + c + QString::number(p.BarcodeType) + c + QString::number(p.UnitPrice) + c +
         QString::number(p.WeightUnit >= 0 && p.WeightUnit < 13 ? p.WeightUnit : 4, 16).toUpper() + c +
         QString::number(p.DeptNo) + c + csvField(sheetText(tmk::formatWeightValue(p.Tare, p.WeightUnit))) + c +
         QString::number(p.ShelfTime) + c + QString::number(p.PackageType) + c +
         csvField(sheetText(tmk::formatWeightValue(p.FixedWeight, p.WeightUnit))) + c +
         QString::number(p.Tolerance) + c + QString::number(p.MessageNo) + c + QString::number(p.Message2No) + c +
         QString::number(p.AccountTotal) + c + QString::number(p.MultiLabel) + c + QString::number(p.RebateNo) + c +
         QString::number(p.PcsType);
    return s;
}

bool ParseCsvLine(const QString &line, tmk::TPlu &p)
{
    p = tmk::TPlu();
    const QStringList f = splitCsv(line);
    if (f.size() < 16)
        return false;
    auto integer = [&](int i) { return i < f.size() ? tmk::rtl::strToIntDef(f.at(i).trimmed(), 0) : 0; };
    const tmk::AnsiCodec &codec = tmk::AnsiCodec::current();
    p.Name = codec.cut(sheetAnsi(f.at(1).trimmed().left(36)), tmk::PluNameMax);
    p.LfCode = integer(2);
    QString code = f.at(3).trimmed().left(10);
    while (code.startsWith(u'0'))
        code.remove(0, 1);
    p.Code = codec.cut(sheetAnsi(code), tmk::PluCodeMax);
    p.BarcodeType = integer(4);
    p.UnitPrice = integer(5);
    p.WeightUnit = tmk::rtl::tryHexToInt(f.at(6)).value_or(0);
    p.DeptNo = integer(7);
    p.Tare = tmk::rtl::strToFloatDef(f.at(8).trimmed(), 0);
    p.ShelfTime = integer(9);
    p.PackageType = integer(10);
    p.FixedWeight = tmk::rtl::strToFloatDef(f.at(11).trimmed(), 0);
    p.Tolerance = integer(12);
    p.MessageNo = integer(13);
    p.Message2No = quint8(integer(14));
    p.AccountTotal = integer(15);
    p.MultiLabel = quint8(integer(16));
    p.RebateNo = quint8(integer(17));
    p.PcsType = quint8(integer(18));
    return true;
}

namespace {

// What a text sheet's write leaves to do once its set of files is in place.
struct TextSheetWrite {
    QString reb, msg;
    bool msgWritten = false;
    bool sixteen = false;
};

// The files of a .TXP/.TXU sheet, its rows up to the last named one: the sheet, <base>.REB,
// <base>.MSG (unless another program owns it, see below) and <base>.INFO.
bool stageSheetText(PluSheet &sheet, const QString &path, const SheetFileEnv &env,
                    tmk::files::ReplacementSet &set, TextSheetWrite &w, QString *error)
{
    sheet.UpdatePluCount();
    QList<tmk::TPlu> plus;
    if (!rowsForFile(sheet, plus, error))
        return false;
    tmk::TRebatefile rebateMap;
    for (const tmk::TPlu &p : plus)
        rebateMap.SetRebate(p.LfCode, p.RebateNo);
    if (!addUserText(set, path, tmk::formatPluSheet(plus, env.options), sheet.readAs.sheet, error))
        return false;
    QList<tmk::AnsiString> rebLines;
    for (const tmk::TRebateItem &item : rebateMap.items())
        rebLines << item.txt();
    w.reb = sheetSideFile(path, QStringLiteral(".REB"));
    set.add(w.reb, tmk::files::joinAnsiLines(rebLines));
    // A message file another program changed since this one read it is kept when trace codes
    // are on (the other program owns it then).
    w.msg = sheetSideFile(path, QStringLiteral(".MSG"));
    w.msgWritten = !(env.showTraceCode && QFileInfo::exists(w.msg) && fileTime(w.msg) != sheet.messageFileTime);
    if (w.msgWritten) {
        // A message longer than its block would shift every later message, and one longer than
        // the 8-line form keeps would come back cut: the block grows to 16 lines when a message
        // needs it, and no message writes more lines than its block.
        const QList<tmk::AnsiString> blocks = messageBlocks(sheet, 16);
        w.sixteen = sheet.sixteenLines || tmk::needsSixteenLineForm(blocks);
        const int block = w.sixteen ? 16 : 8;
        if (!addUserText(set, w.msg, tmk::formatMessageFile(blocks, block, w.sixteen), sheet.readAs.messages, error))
            return false;
    }
    return stageInfo(sheet, path, set, error);
}

void textSheetWritten(PluSheet &sheet, const SheetFileEnv &env, const TextSheetWrite &w)
{
    if (!env.programDir.isEmpty())
        tmk::IniFile(tmk::TConfig::fileIn(env.programDir))
            .writeString(QStringLiteral("Applition"), QStringLiteral("REBATEFILE"), QFileInfo(w.reb).absoluteFilePath());
    if (w.msgWritten && !sheet.unreadSideFiles.contains(QFileInfo(w.msg).absoluteFilePath())) {
        sheet.sixteenLines = w.sixteen;
        sheet.messageFileTime = fileTime(w.msg);
    }
}

// The files of a .CSV sheet, its rows up to the last named one: the sheet, its .MSG (8-line
// blocks, no end line: longer messages are cut) and .INFO.
bool stageSheetCsv(PluSheet &sheet, const QString &path, tmk::files::ReplacementSet &set, QString *error,
                   QStringList *warnings)
{
    sheet.UpdatePluCount();
    QList<tmk::TPlu> plus;
    if (!rowsForFile(sheet, plus, error))
        return false;
    QStringList lines;
    lines.reserve(plus.size());
    for (int i = 0; i < plus.size(); ++i)
        lines << FormatCsvLine(i + 1, plus.at(i));
    if (!addUserText(set, path, tmk::files::encodeAnsiLines(lines), sheet.readAs.sheet, error))
        return false;
    // The reader takes 8 lines a message: a message's lines past its 8th would shift every
    // message after it, so they are left out, and said.
    QStringList cut;
    for (int i = 0; i < sheet.messages.size(); ++i) {
        const QStringList msgLines = sheet.messages.at(i).split(QStringLiteral("\r\n"));
        if (std::any_of(msgLines.begin() + std::min<qsizetype>(8, msgLines.size()), msgLines.end(),
                        [](const QString &l) { return !l.isEmpty(); }))
            cut << QString::number(i + 1);
    }
    if (warnings && !cut.isEmpty())
        *warnings << QStringLiteral("%1 keeps 8 lines a message: the lines after the 8th of %2 %3 were not written.")
                         .arg(QFileInfo(sheetSideFile(path, QStringLiteral(".MSG"))).fileName(),
                              cut.size() == 1 ? QStringLiteral("message") : QStringLiteral("messages"),
                              cut.join(QStringLiteral(", ")));
    if (!addUserText(set, sheetSideFile(path, QStringLiteral(".MSG")), tmk::formatMessageFile(messageBlocks(sheet, 8), 8, false),
                     sheet.readAs.messages, error))
        return false;
    return stageInfo(sheet, path, set, error);
}

} // namespace

QList<QByteArray> SheetKeyLines(const PluSheet &sheet)
{
    constexpr int kKeys = 224;
    QList<QByteArray> lines(kKeys, QByteArray("-1"));
    for (int row = 1; row <= sheet.pluCount(); ++row)
        if (const int key = sheet.cell(ColHotkey, row).trimmed().toInt(); key >= 1 && key <= kKeys)
            lines[key - 1] = sheet.cell(ColLfCode, row).trimmed().toLatin1();
    for (auto it = sheet.moreKeys.cbegin(); it != sheet.moreKeys.cend(); ++it)
        if (it.key() >= 1 && it.key() <= kKeys && lines[it.key() - 1] == "-1")
            lines[it.key() - 1] = it.value().trimmed().toLatin1();
    return lines;
}

void ReadSheetKeys(PluSheet &sheet, const QString &path, QStringList *problems)
{
    sheet.moreKeys.clear();
    const QString file = sheetSideFile(path, QStringLiteral(".Key"));
    if (!readableSideFile(sheet, file, SideFile::Keys, problems))
        return;
    QList<QByteArray> lines;
    if (QString why; !tmk::readKeyTable(file, lines, &why)) {
        markUnread(sheet, file, why, problems);
        return;
    }
    for (int k = 0; k < lines.size(); ++k) {
        const qint32 lfCode = tmk::wire::keyValue(lines[k]).value_or(0);
        if (lfCode <= 0)
            continue;
        const int row = sheet.FindRowByLfCode(lfCode);
        if (row > 0 && sheet.cell(ColHotkey, row).trimmed().toInt() == k + 1)
            continue;   // the row's own key
        // Kept also when no row holds the LF code (yet): the download sends such a key only while
        // a row holds its LF code, and the next save keeps it.
        sheet.moreKeys.insert(k + 1, QString::number(lfCode));
    }
}

bool OpenSheet(PluSheet &sheet, const QString &path, int filterIndex, const SheetFileEnv &env, QStringList *problems,
               QString *error)
{
    const SheetReader reader = ReaderOfFilter(filterIndex, path);
    // A save that was stopped is completed first (or undone when it had not got that far).
    QString finishError;
    if (!tmk::files::finishReplacement(path, &finishError) && problems)
        *problems << finishError;
    // Nothing is read or merged from what is no regular file or larger than a real file of its
    // kind: a device would never end and a huge file would take the memory.
    QString refused;
    if (sideFilePresent(path) && !tmk::files::checkReadable(path, readBoundOf(reader), &refused)) {
        emptySheet(sheet);
        sheet.setModified(false);
        if (error)
            *error = tmk::files::namedReadError(path, refused);
        return false;
    }
    // A .TXP whose message file is in table form is first turned into line form.
    const QString msg = sheetSideFile(path, QStringLiteral(".MSG"));
    if (reader == SheetReader::Text && QFileInfo::exists(msg) &&
        tmk::files::checkReadable(msg, readBoundOf(SideFile::Messages)) && tmk::isMessageTableFile(msg)) {
        QList<tmk::LineError> mergeErrors;
        QString mergeError;
        tmk::PluLineOptions o = env.options;
        o.variant = tmk::PluLineVariant::PluManager;
        if (!tmk::MergeMessageTable(msg, path, o, &mergeErrors, &mergeError) && !mergeError.isEmpty() && problems)
            *problems << mergeError;
        LineProblems told(path);
        for (const tmk::LineError &e : mergeErrors)
            told.add(e.line, e.message);
        told.addTo(problems);
    }
    emptySheet(sheet);
    if (!QFileInfo(path).isFile()) {
        if (error)
            *error = QStringLiteral("%1: no such file.").arg(QDir::toNativeSeparators(path));
        return false;
    }
    bool ok = false;
    switch (reader) {
    case SheetReader::Text: ok = ReadSheetText(sheet, path, env, problems, error); break;
    case SheetReader::Csv: ok = ReadSheetCsv(sheet, path, problems, error); break;
    case SheetReader::Binary: ok = ReadPluBinary(sheet, path, problems, error); break;
    default: ok = ReadForeignSheet(sheet, path, reader, env, problems, error); break;
    }
    // The sheet counts up to its last named row (an update line's name -1 shows as "-1").
    sheet.UpdatePluCount();
    sheet.setModified(false);
    if (!ok)
        return false;
    if (keepsSchedule(path)) {
        QStringList own;
        sheet.rebates.load(path, own, &sheet.unreadSideFiles);
        if (problems)
            *problems << own;
        ReadSheetKeys(sheet, path, problems);
    }
    if (const int raw = sheet.rawCellCount() + int(sheet.rawMessages.size())
                        + int(std::count_if(sheet.rawInfo.begin(), sheet.rawInfo.end(), [](const auto &r) { return r.has_value(); }));
        raw > 0 && problems)
        *problems << QStringLiteral("%1 cells or texts hold bytes that the code page %2 cannot show; they are kept as "
                                    "they are until they are edited.")
                         .arg(raw)
                         .arg(QString::fromLatin1(tmk::AnsiCodec::current().codePage()));
    if (!isForeignReader(reader))
        sheet.setFileName(absoluteName(path));
    return true;
}

bool SaveSheet(PluSheet &sheet, const QString &path, int filterIndex, const SheetFileEnv &env, QString *error,
               QStringList *warnings)
{
    // The side files are named after the sheet in its folder: a name holding a backslash would
    // put them elsewhere (a Windows folder separator), so it is refused before anything is written.
    if (QFileInfo(path).fileName().contains(u'\\')) {
        if (error)
            *error = QStringLiteral("%1: a file name may not hold \"\\\"; nothing was written.").arg(path);
        return false;
    }
    // The sheet and all its side files are replaced as one set.
    const QString ext = upperSuffix(path);
    tmk::files::ReplacementSet set(path);
    TextSheetWrite text;
    bool ok = false;
    bool isText = false;
    if (filterIndex == 3 || (filterIndex == 0 && ext == QLatin1String("CSV"))) {
        ok = stageSheetCsv(sheet, path, set, error, warnings);
    } else if (filterIndex == 0 && ext == QLatin1String("PLU")) {
        QByteArray bytes;
        ok = encodePluBinary(sheet, bytes, warnings, error);
        set.add(path, bytes);
    } else {
        ok = stageSheetText(sheet, path, env, set, text, error);
        isText = true;
    }
    if (!ok)
        return false;
    if (keepsSchedule(path)) {
        sheet.rebates.stage(path, set);
        // The keys the sheet's lines cannot hold; a key file already there is rewritten, so that
        // it never names keys the sheet no longer has.
        if (const QString keys = sheetSideFile(path, QStringLiteral(".Key")); !sheet.moreKeys.isEmpty() || sideFilePresent(keys))
            set.add(keys, tmk::files::joinAnsiLines(SheetKeyLines(sheet)));
    }
    QStringList kept;
    keepUnreadSideFiles(sheet, set, &kept);
    if (!set.commit(error))
        return false;
    if (warnings)
        *warnings << kept;
    if (isText)
        textSheetWritten(sheet, env, text);
    // The nutrition tables, named after the sheet's place, go with a sheet saved elsewhere.
    QString copyError;
    if (!CopyNutritionTables(env.programDir, sheet.fileName(), path, &copyError) && warnings)
        *warnings << copyError;
    sheet.setFileName(absoluteName(path));
    sheet.setModified(false);
    return true;
}

bool OpenSheetFile(PluSheet &sheet, const QString &path, const tmk::PluLineOptions &options, QStringList *problems,
                   QString *error)
{
    SheetFileEnv env;
    env.options = options;
    return OpenSheet(sheet, path, 1, env, problems, error);
}

bool SaveSheetFile(PluSheet &sheet, const QString &path, const tmk::PluLineOptions &options, QString *error)
{
    SheetFileEnv env;
    env.options = options;
    return SaveSheet(sheet, path, 0, env, error);
}

} // namespace itemdesk
