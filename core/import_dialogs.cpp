/*
 * Checks the import dialog's choices, saves the weight-unit texts and finds or writes the how-to
 * file. The choice check returns a language key. ValidateImportSource turns that key into the
 * user's text, or hands the file check on to ValidateImportFile when the choices pass. The
 * weight-unit texts are compared before saving and written to the settings file in one update. The
 * how-to file is written from the built-in text only when the program folder lacks it.
 */
#include "core/import_dialogs.h"

#include "core/base/ansi_codec.h"
#include "core/base/files.h"
#include "core/base/ini_file.h"
#include "core/language.h"

#include <QDir>
#include <QFile>

namespace tmk {

// The checks run in a fixed order, and only the first failure is reported: with both name and LF
// code switched off, the key returned is the name's.
QString ImportChoicesProblem(const PluImportSettings &settings, bool customSeparator)
{
    const auto &name = settings.column(ImportField::PluName);
    const auto &lf = settings.column(ImportField::LfCode);
    if (!name.on)
        return QStringLiteral("sPluNameNotNull");
    if (name.position <= 0)
        return QStringLiteral("sPluNameGreaterZero");
    if (!lf.on)
        return QStringLiteral("LFCodeNotNull");
    if (lf.position <= 0)
        return QStringLiteral("sLFCodeGreaterZero");
    if (customSeparator && settings.separator.trimmed().isEmpty())
        return QStringLiteral("sCusSepCannotEmpty");
    return {};
}

bool ValidateImportSource(const QString &path, const PluImportSettings &settings, bool customSeparator,
                          const LanguageFile &texts, QString *message, const std::function<void()> &pump,
                          std::optional<ImportField> *valueField)
{
    // Cleared first, so a false from the choice check leaves no item from an earlier call.
    if (valueField)
        valueField->reset();
    const QString problem = ImportChoicesProblem(settings, customSeparator);
    if (!problem.isEmpty()) {
        *message = texts.LangStr(problem);
        return false;
    }
    return ValidateImportFile(path, settings, texts, message, pump, valueField);
}

bool WeightUnitTextsDistinct(const QStringList &texts)
{
    // Each pair is compared once, ignoring case: with "KG" at 0 and "kg" at 3 the result is false.
    for (int i = 0; i < texts.size(); ++i)
        for (int j = i + 1; j < texts.size(); ++j)
            if (texts[i].compare(texts[j], Qt::CaseInsensitive) == 0)
                return false;
    return true;
}

QStringList SaveWeightUnitTexts(IniFile &cfg, const QStringList &texts, bool *ok)
{
    QStringList map;
    // All 13 writes go between beginUpdate and endUpdate; *ok reports only what endUpdate returns,
    // and the trimmed texts come back even when writing failed.
    cfg.beginUpdate();
    for (int n = 0; n < 13; ++n) {
        // value() gives an empty text past the list's end, so a list of 10 still writes keys 10 to
        // 12, empty.
        const QString t = texts.value(n).trimmed();
        cfg.writeString(QStringLiteral("WeightIDSet"), QString::number(n), t);
        map << t;
    }
    const bool written = cfg.endUpdate();
    if (ok)
        *ok = written;
    return map;
}

QString weightUnitRepeatText() { return QStringLiteral("数值不能重复！"); }

QString ImportReadMeFile(const QString &programDir, const QString &languageSuffix, QString *error)
{
    // The suffix is checked before it is joined into a path.
    if (!isSafeLanguageSuffix(languageSuffix)) {
        if (error)
            *error = QStringLiteral("The language suffix \"%1\" of SYSTEM.CFG names no how-to file of the program folder.")
                         .arg(languageSuffix);
        return {};
    }
    const QString path = QDir(programDir).filePath(QStringLiteral("ImportReadMe") + languageSuffix + QStringLiteral(".txt"));
    // A file already there is returned as it is and never rewritten.
    if (QFile::exists(path))
        return path;
    static const char *const english[] = {
        "This feature can be imported into different manufacturers of PLU, operating instructions are as follows",
        "1 set the separator (you can open the PLU file of other manufacturers to see what the symbol as a separate)",
        "2 select the project you want to import (hook as effective)",
        "3 set a good position (to calculate the corresponding project in other manufacturers PLU file number)",
        "4 Click the \"save\" button",
        "5 click the \"import\" button",
        "",
        "Weight Units are imported into two ways",
        "1. Fixed unit:",
        "    This way after the introduction of all the plu are the same unit",
        "2. Import the file by importing the unit:",
        "   Operation is as follows",
        "  a. Check the \"Quality units\" check box",
        "  b. Click the \"Unit value setting\"",
        "  c. In the Unit Value setting interface, enter the values represented by each unit in other businesses such as KG-> 4, or KG-> ",
        "KG",
        "  d. Click \"OK\" to save",
    };
    static const char *const chinese[] = {
        "此功能可导入不同厂家的plu，操作说明如下",
        "1.设置分隔符(可以先打开其他厂家的plu文件，看以什么符号作为分隔)",
        "2.勾选要导入的项目(有勾选才有效)",
        "3.设置好位置(要计算下对应的项目在其他厂家plu文件第几位)",
        "4.点击\"保存\"按钮",
        "5.点击\"导入\"按钮",
        "",
        "单位的导入方式分为两种",
        "1.固定单位:",
        "   此种方式导入后，所有的plu都为同一种单位",
        "2.按导入文件的单位来导入:",
        "   操作如下",
        "  a.勾选“质量单位”的复选框 ",
        "  b.单击“单位对应值设置”",
        "  c.在单位值设置界面，输入每个单位在其他商家所代表的值如KG->4,或KG-",
        ">KG",
        "  d.点“确定”保存",
    };
    // Lower-cased before comparing, so "_CN" also selects the Chinese text.
    const bool cn = languageSuffix.toLower() == QLatin1String("_cn");
    QStringList lines;
    // 17 is the number of entries in each array.
    for (int i = 0; i < 17; ++i)
        lines << QString::fromUtf8(cn ? chinese[i] : english[i]);
    // Every line ends with CR LF, the last one too, and the whole text goes through toAnsi.
    const QByteArray bytes = toAnsi(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
    // On failure the path is empty, with *error as writeAtomic left it.
    if (!files::writeAtomic(path, bytes, error))
        return {};
    return path;
}

} // namespace tmk
