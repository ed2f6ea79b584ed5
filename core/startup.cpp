/*
 * Builds the program's starting state from the system settings file and the language file, and
 * gathers every doubtful value as a problem line instead of throwing. InitStartup sets the decimal
 * separator and code page first, then reads values through CheckedReader, which records each value
 * that is not a number. The memory map, decimal position and comm delays are checked against their
 * ranges, and out-of-range delays and positions fall back to their defaults. It writes a missing
 * barcode name and the language defaults, creates the TConfig, and moves everything with the
 * de-duplicated problems into Startup.
 */
#include "startup.h"
#include "scale_memory_map.h"
#include "core/base/files.h"
#include "core/base/program_env.h"
#include "core/base/user_text.h"
#include "core/scale_bus_comm.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

namespace tmk {

namespace {
const QString kLanguage = QStringLiteral("Language");
const QString kBarcodeLanguage = QStringLiteral("Set BarCode Language");
// The barcode names are read from keys name1..name43 into elements 0..42. name43 is the key
// written when it is missing.
constexpr int kBarcodeNames = 43;
} // namespace

// The separator is the first character of the locale's decimal point, or '.' when that is empty.
// The code page is picked from the raw [Language] Code, Area and code page values, before
// InitStartup upper-cases Area or maps HONGKONG to TAIWAN.
QByteArray initProcessLocale(const IniFile &systemCfg)
{
    const QString point = QLocale::system().decimalPoint();
    rtl::setDecimalSeparator(point.isEmpty() ? QChar(u'.') : point.at(0));
    // The [Language] names and values are plain ASCII, so they read the same in any code page.
    const QByteArray page = AnsiCodec::codePageFor(
        QString::fromLatin1(systemCfg.readBytes(kLanguage, QStringLiteral("Code"), "Chinese")),
        QString::fromLatin1(systemCfg.readBytes(kLanguage, QStringLiteral("Area"), "CHINA")),
        QString::fromLatin1(systemCfg.readBytes(kLanguage, QString::fromLatin1(kCodePageKey), QByteArray())));
    AnsiCodec::setCurrent(page);
    return page;
}

// Only moves the parts in. Startup becomes the sole owner of the settings file, language file and
// config.
Startup::Startup(const QString &programFolder, StartupValues values, std::unique_ptr<IniFile> systemCfg,
                 std::unique_ptr<LanguageFile> language, std::unique_ptr<TConfig> config, QStringList problems)
    : m_programFolder(programFolder), m_values(std::move(values)), m_systemCfg(std::move(systemCfg)),
      m_language(std::move(language)), m_config(std::move(config)), m_problems(std::move(problems))
{
}

namespace {
// Reads numbers like IniFile does and notes every value that is no number.
class CheckedReader {
public:
    // Holds references to the file and the problem list, so both must outlive the reader.
    // integer() is const yet still appends through the list reference.
    CheckedReader(const IniFile &ini, QStringList &problems) : m_ini(ini), m_problems(problems) {}

    // A missing or empty value gives def silently. A value such as "abc" gives def plus a problem
    // line that names only the file's base name.
    int integer(const QString &section, const QString &key, int def) const
    {
        const QByteArray raw = m_ini.readBytes(section, key, QByteArray());
        if (raw.isEmpty())
            return def;
        const auto v = rtl::tryStrToInt(QString::fromLatin1(raw));
        if (!v)
            m_problems << QStringLiteral("%1: [%2] %3=%4 is not a number; %5 is used.")
                              .arg(QFileInfo(m_ini.fileName()).fileName(), section, key,
                                   QString::fromLatin1(raw)).arg(def);
        return v.value_or(def);
    }
    bool boolean(const QString &section, const QString &key, bool def) const
    {
        // Any nonzero number reads as true. "yes" is not a number, so it is reported and the
        // default is used.
        return integer(section, key, def ? 1 : 0) != 0;
    }

private:
    const IniFile &m_ini;
    QStringList &m_problems;
};

// A file that exists but is not read (unreadable, a device or a pipe, past its bound) would
// silently give defaults: say so. Its reader learns the kind before it opens the file.
void checkReadable(const IniFile &file, QStringList &problems)
{
    // A non-empty readError means the file was not read, so every value taken from it is a
    // default.
    const QString why = file.readError();
    if (!why.isEmpty())
        problems << QStringLiteral("%1 cannot be read (%2); defaults are used, and it is not written over.")
                        .arg(file.fileName(), why);
}

// `why`: the writer's reason, when it gives one (a lock another program holds names it). A file
// told as unread is not told again for every write it refused: it is never written over.
void checkWritten(bool ok, const QString &path, QStringList &problems, const QString &why = QString())
{
    // This is the prefix checkReadable writes. Matching it keeps a file already reported as unread
    // from being reported again for each refused write.
    const QString unread = QStringLiteral("%1 cannot be read (").arg(path);
    for (const QString &told : problems)
        if (told.startsWith(unread))
            return;
    // A reason that names the file says all (a held lock: who holds it, and that changes hold
    // in this program only).
    if (!ok && why.contains(QDir::toNativeSeparators(path)))
        problems << why;
    else if (!ok)
        problems << (why.isEmpty() ? QStringLiteral("%1 cannot be written; settings are not saved.").arg(path)
                                   : QStringLiteral("%1 cannot be written (%2); settings are not saved.").arg(path, why));
}

MemoryMap readMemoryMap(const CheckedReader &cfg)
{
    const QString s = QStringLiteral("Address");
    // Every [Address] key goes through the checked reader, so a non-numeric address is reported
    // and replaced by MemoryMapFrom's default.
    return MemoryMapFrom([&](const QString &key, int def) { return cfg.integer(s, key, def); });
}
} // namespace

QStringList MemoryMapProblems(const MemoryMap &map)
{
    // blocks is how many blocks the area spans, so a start is valid only when the whole area fits
    // in the scale's memory.
    struct Base { const char *key; int value; int blocks; };
    const Base bases[] = {
        {"PLU Base", map.pluBase, 256},          {"PLU Base Ext", map.pluBaseExt, 1024},
        {"Message Base", map.messageBase, 197},  {"24x24 Font", map.font24, 1},
        {"24x24 Font Ext", map.font24Ext, 1},    {"24x24 Index", map.index24, 1},
        {"24x24 Index Ext", map.index24Ext, 1},  {"LFZK", map.lfzk, 1},
        {"LFZK Ext", map.lfzkExt, 1},            {"Background Base", map.backgroundBase, 1},
        {"Label Format Base", map.labelFormatBase, 1}, {"8x16 Font", map.font8x16, 1},
        {"8x24 Font", map.font8x24, 1},          {"16x32 Font", map.font16x32, 1},
        {"IM", map.im, 1},
    };
    QStringList problems;
    for (const Base &b : bases) {
        // For example, a PLU Base of kScaleBlockCount - 255 is refused, because its 256 blocks
        // would run past the end.
        const int last = kScaleBlockCount - b.blocks;
        if (b.value < 0 || b.value > last)
            problems << QStringLiteral("SYSTEM.CFG: [Address] %1=%2 is outside the scale's memory (0..%3).")
                            .arg(QString::fromLatin1(b.key)).arg(b.value).arg(last);
    }
    // Only reports. The map keeps the out-of-range values.
    return problems;
}

Startup InitStartup(const QString &programFolder, const StartupHooks &hooks)
{
    keepFreedMemoryForReuse();
    QStringList problems;
    auto cfg = std::make_unique<IniFile>(TConfig::fileIn(programFolder));
    // Checked before any value is read, so an unread file is reported ahead of the defaults it
    // silently gives.
    checkReadable(*cfg, problems);
    const CheckedReader read(*cfg, problems);
    StartupValues v;
    // The decimal separator from the system locale and the code page before any text is read.
    v.codePage = initProcessLocale(*cfg);

    v.companyId = cfg->readString(QStringLiteral("Version"), QStringLiteral("CompanyID"), QString()).toUpper();
    v.memoryMap = readMemoryMap(read);
    problems << MemoryMapProblems(v.memoryMap);

    // Every value below except lngstr is upper-cased, so the comparisons against "HONGKONG",
    // "SOUTH AFRICA" and "TURKEY" match any case written in the file.
    v.city = cfg->readString(kLanguage, QStringLiteral("City"), QStringLiteral("NULL")).toUpper();
    v.code = cfg->readString(kLanguage, QStringLiteral("Code"), QStringLiteral("Chinese")).toUpper();
    // The suffix passes through safeLanguageSuffix before it is used to build the language file's
    // name.
    v.lngstr = safeLanguageSuffix(cfg->readString(kLanguage, QStringLiteral("lngstr"), QStringLiteral("_en")));
    v.area = cfg->readString(kLanguage, QStringLiteral("Area"), QStringLiteral("CHINA")).toUpper();
    if (v.area == QLatin1String("HONGKONG"))
        v.area = QStringLiteral("TAIWAN");
    v.isFullCode = read.boolean(kLanguage, QStringLiteral("isFullCode"), false);
    v.isFixedFontLib = read.boolean(kLanguage, QStringLiteral("isFixedFontLib"), false);
    v.isFixedLFZK = read.boolean(kLanguage, QStringLiteral("isFixedLFZK"), false);

    v.decimalPosition = read.integer(QStringLiteral("Decimal"), QStringLiteral("Position"), 2);
    v.lockTareFlag = read.boolean(QStringLiteral("Default"), QStringLiteral("LockTareFlag"), false);
    v.taskTimer = read.boolean(QStringLiteral("Default"), QStringLiteral("tasktimer"), false);
    v.unitOnUnitPrice = read.boolean(QStringLiteral("Default"), QStringLiteral("Print weight unit of unit price"), true);
    // The value is checked after it is read. Position=3 or -1 is reported, and 2 is used.
    if (v.decimalPosition < 0 || v.decimalPosition > 2) {
        problems << QStringLiteral("SYSTEM.CFG: [Decimal] Position=%1 is outside 0..2; 2 is used.")
                        .arg(v.decimalPosition);
        v.decimalPosition = 2;
    }

    // A delay outside the range the timing dialog accepts (0 or a negative reply wait, one
    // whose derived waits overflow) would fail every scale: its default is used.
    const QString comm = QStringLiteral("Comm");
    // The pointers must follow the order of the first four entries of kCommTimingKeys, since entry
    // i's name, range and default fill delays[i].
    int *const delays[] = {&v.retryDelay, &v.broadcastDelay, &v.clear64kDelay, &v.flashDataDelay};
    for (int i = 0; i < 4; ++i) {
        const CommTimingKey &k = kCommTimingKeys[i];
        const QString key = QString::fromLatin1(k.name);
        int value = read.integer(comm, key, k.def);
        // A number outside k.min..k.max, or a non-number replaced by k.def, ends up as k.def. Only
        // the first case adds a range line here.
        if (value < k.min || value > k.max) {
            problems << QStringLiteral("SYSTEM.CFG: [Comm] %1=%2 is outside %3..%4 ms; %5 is used.")
                            .arg(key).arg(value).arg(k.min).arg(k.max).arg(k.def);
            value = k.def;
        }
        *delays[i] = value;
    }

    // The last element's name is written when missing, in the language of the suffix.
    if (rtl::trim(cfg->readBytes(kBarcodeLanguage, QStringLiteral("name43"), QByteArray())).isEmpty()) {
        // "_cn" counts as Chinese too. The Chinese name is encoded as GBK, whatever the current
        // code page is.
        const bool chinese = v.lngstr.compare(QLatin1String("_CN"), Qt::CaseInsensitive) == 0;
        checkWritten(cfg->writeBytes(kBarcodeLanguage, QStringLiteral("name43"),
                                     chinese ? AnsiCodec("GBK").fromUnicode(QStringLiteral("条码校验和2"))
                                             : AnsiString("Barcode chksum2")),
                     cfg->fileName(), problems, cfg->lastError());
    }
    // All 43 elements are enabled only for SOUTH AFRICA. For every other code, the Enabled flags
    // keep the values StartupValues starts with.
    const bool enableAll = v.code == QLatin1String("SOUTH AFRICA");
    for (int n = 1; n <= kBarcodeNames; ++n) {
        TSetBarCode &e = v.barcodeElements[n - 1];
        const AnsiString name = cfg->readBytes(kBarcodeLanguage, QStringLiteral("name%1").arg(n), AnsiString());
        // An empty or missing name keeps the element's existing Name.
        if (!name.isEmpty())
            e.Name = name;
        if (enableAll)
            e.Enabled = 1;
    }
    v.setBCodeMsg = cfg->readString(kBarcodeLanguage, QStringLiteral("SetBCodeMsg"),
                                    QStringLiteral("条码总长度超过%d位,请重新调整"));
    v.certiStatus = cfg->readString(QStringLiteral("WeightUnit"), QStringLiteral("CertiStatus"), QStringLiteral("0"));
    v.useMessage2 = read.boolean(QStringLiteral("Default"), QStringLiteral("Use Message2"), false);

    // The hook runs only when the code is TURKEY and a hook was given.
    if (v.code == QLatin1String("TURKEY") && hooks.writeDefaultUsers)
        hooks.writeDefaultUsers();

    auto language = std::make_unique<LanguageFile>(programFolder, QStringLiteral("tmk5824"), v.lngstr);
    checkReadable(language->ini(), problems);
    v.askRebuildFont = language->LangStr(QStringLiteral("saskrebuildfnt"));
    // Captions come from lngstr0..lngstr59, always 60 of them, in that order.
    for (int i = 0; i < 60; ++i)
        v.functionCaptions.append(language->LangStr(QStringLiteral("lngstr%1").arg(i)));
    bool seeded = language->SeedLanguageDefaults(v.lngstr, tmk5824LanguageDefaults());
    // The call stands left of &&, so the second seeding runs even when the first failed. A failure
    // in either one leaves seeded false.
    seeded = language->SeedLanguageDefaults(v.lngstr, commLanguageDefaults()) && seeded;
    // Both seedings are reported once, with the language file's last error.
    checkWritten(seeded, language->path(), problems, language->ini().lastError());
    v.mainCaption = language->text(QStringLiteral("CorvexForm"), QStringLiteral("Caption"), QStringLiteral("TMK5824"));
    // The refusals of the user's text files speak the language file.
    setUserTextWords({language->text(QStringLiteral("Strings"), QStringLiteral("sUserTextMixed"), QString()),
                      language->text(QStringLiteral("Strings"), QStringLiteral("sUserTextNul"), QString()),
                      language->text(QStringLiteral("Strings"), QStringLiteral("sCharNotInCodePage"), QString()),
                      language->text(QStringLiteral("Strings"), QStringLiteral("sUserTextLine"), QString()),
                      language->text(QStringLiteral("Strings"), QStringLiteral("sUserTextFile"), QString()),
                      language->text(QStringLiteral("Strings"), QStringLiteral("sUserTextMore"), QString()),
                      language->text(QStringLiteral("Strings"), QStringLiteral("sUserTextMoreChars"), QString()),
                      language->text(QStringLiteral("Strings"), QStringLiteral("sUserTextNotUtf16"), QString())});

    // Building the TConfig may write its file, so lastWriteFailed is checked right after.
    auto config = std::make_unique<TConfig>(programFolder, TConfig::Variant::ScaleLink);
    checkWritten(!config->lastWriteFailed(), config->fileName(), problems, config->lastError());
    // Identical lines, such as the same failure told twice, appear only once, in the order they
    // were first added.
    problems.removeDuplicates();
    return Startup(programFolder, std::move(v), std::move(cfg), std::move(language), std::move(config),
                   std::move(problems));
}

} // namespace tmk
