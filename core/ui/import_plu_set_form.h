#pragma once
// TFrmImportPluSet: the column map of the PLU text import ([ImportPluSet] of SYSTEM.CFG):
// the separator (or fixed widths), which PLU items the foreign file holds and in which column
// or width, price multiplication and the weight units. In TMK5824 it is opened for one source
// file (ImportPluFile), and Save first checks that file against the map and closes. The PLU
// manager's "Data import" (a TConfig of the PLU manager's variant) keeps the map in
// [Itemdesk_ImportPluSet]; its Save checks only the required choices and stays open, and its
// Import button asks for a text file and hands it to the main window's import.
#include "core/config.h"
#include "core/plu_import.h"

#include <QDialog>
#include <QMap>
#include <functional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace tmk {

class LanguageFile;

class TFrmImportPluSet : public QDialog {
public:
    enum Result { NotSaved = 0, Saved = 1, Refused = 2 };

    TFrmImportPluSet(TConfig &config, const LanguageFile &language, int decimalPosition, QString sourceFile,
                     QStringList &weightMap, QWidget *parent = nullptr);

    // Messages of the check; the how-to viewer; the weight-unit dialog. Tests replace them.
    std::function<void(const QString &)> message;
    std::function<void(const QString &path)> openFile;
    std::function<void()> weightUnits;
    // Called every 50 lines of the source file's check: handles pending window events.
    std::function<void()> pump;
    // The PLU manager's Import: a Yes/No question, the text file to import (empty on Cancel),
    // and the main window's import of that file (called after the dialog closed).
    std::function<bool(const QString &)> ask;
    std::function<QString()> askImportFile;
    std::function<void(const QString &)> importFile;

    // Reads every control from the section.
    void LoadSettings();
    // Save: the check of the source file, then the keys; false while the check refuses.
    // In the PLU manager only the required choices are checked and the dialog stays open.
    bool save();
    // The PLU manager's Import button: offers to save changed settings, checks the name and
    // LF code choices, asks for the file, closes and hands the file to importFile. True when
    // a file was handed over.
    bool importClick();
    bool isPluManager() const { return m_config.variant() == TConfig::Variant::PluManager; }
    void showHowTo(const QString &programDir, const QString &languageSuffix);
    int importResult() const { return m_result; }
    bool changed() const { return m_changed; }

    QCheckBox *check(const QString &key) const { return m_checks.value(key); }
    QComboBox *combo(const QString &key) const { return m_combos.value(key); }
    QLineEdit *edit(const QString &key) const { return m_edits.value(key); }
    QPushButton *weightUnitButton() const { return m_unitButton; }
    QPushButton *importButton() const { return m_importButton; }

private:
    const TConfig::ImportItemDesign &design(ImportField field) const
    {
        return TConfig::importDesign(m_config.variant())[size_t(field)];
    }
    PluImportSettings settingsFromControls() const;
    void applySeparator();
    // The first missing required choice shown (the custom separator box gets the focus when
    // it is the one); false then.
    bool checkChoices(bool withSeparator);
    bool writeSettings();

    TConfig &m_config;
    const LanguageFile &m_language;
    int m_decimals;
    QString m_source;
    QStringList &m_weightMap;
    QMap<QString, QCheckBox *> m_checks;
    QMap<QString, QComboBox *> m_combos;
    QMap<QString, QLineEdit *> m_edits;
    QPushButton *m_unitButton = nullptr;
    QPushButton *m_importButton = nullptr;
    int m_result = NotSaved;
    bool m_changed = false;
};

// Opens the map for one source file and returns 0 (closed without a successful Save),
// 1 (saved) or 2 (the last Save was refused by the check).
int ImportPluFile(const QString &sourceFile, TConfig &config, const LanguageFile &language, int decimalPosition,
                  QStringList &weightMap, QWidget *parent = nullptr);

} // namespace tmk
