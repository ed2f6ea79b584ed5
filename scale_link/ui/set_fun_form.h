#pragma once
// TSetFunForm: the scale function settings of SYSTEM.CFG [Default] (printing, label and
// paper kind, formats, weight units, locks and their PINs) and the non-PLU barcode
// composition ([Set BarCode]), which the function block carries to the scales. Closing saves.
// Load reads another settings file, Export writes one (PINs enciphered, as SYSTEM.CFG holds
// them), "default setting" reads [DefaultValue] and [SetDefaultBarCode]. A composition over
// 26 digits is warned about whenever it is shown; it is kept, saved and sent as it stands.
#include "core/barcode_elements.h"
#include "core/language.h"
#include "core/user_store.h"
#include "scale_link/function_block.h"

#include <QDialog>
#include <QMap>
#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QGroupBox;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QTabWidget;

namespace tmk {
class IniFile;
}

namespace tmk5824 {

class TSetFunForm : public QDialog {
    Q_OBJECT
public:
    struct Options {
        QString languageCode;        // [Language] Code, upper case
        bool lockTareFlag = false;   // [Default] LockTareFlag: the tare lock is not offered
        bool ticketAlign = false;    // [Function] IsTicketAlign
        QString setBCodeMsg = QStringLiteral("Barcode digits can not be more than %d");
        QByteArray defaultPin = "6284";
        QString scaleFamily = QStringLiteral("KM");   // of the last identified scale (KM, KT ...)
        // The user store's current user; none while the program asks for no login. A current
        // user without administrator rights cannot restore the default setting.
        std::optional<tmk::TUserInfo> currentUser;
        bool broadcastMode = false;  // opened from Broadcast data: "Use Same Setting" is left alone
    };
    struct Hooks {
        std::function<void(const QString &)> message;
        // A file to load (save = false) or export to; empty on Cancel.
        std::function<QString(bool save)> askFile;
        // Download SetFun and upload SetFun; a button whose hook is empty is not shown.
        std::function<void()> download;
        std::function<void()> upload;
        // Before either of them: true (having shown "sSystemBusy") while a transfer runs; the
        // button then does nothing else.
        std::function<bool()> refuseWhileBusy;
        // On closing, after the save: the saved "Use Message2", for the program's own switch.
        std::function<void(bool)> useMessage2;
    };

    TSetFunForm(tmk::IniFile &cfg, const tmk::LanguageFile &language, const tmk::BarcodeElementTable &elements,
                BarcodeFormat &format, Options options, Hooks hooks, QWidget *parent = nullptr);

    // Fills the controls from `section` of `cfg` ("DefaultValue" also loads the composition
    // of [SetDefaultBarCode]).
    void LoadSettings(const tmk::IniFile &cfg, const QString &section);
    // Writes the controls into [Default] and the composition into [Set BarCode] of `cfg`, in
    // one replace of the file. False when the file could not be written.
    bool SaveSettings(tmk::IniFile &cfg);
    void LoadDefaultSection() { LoadSettings(m_cfg, QStringLiteral("Default")); }

    // The composition editor.
    void SelectBarcodeElement(int slot, const QString &name);
    void setSlotLength(int value);
    void setSlotDecimals(int value);
    void setSlotCheck(bool on);
    QStringList compositionLines() const;
    static QString DigitMask(int digits, int decimals);

    // The height of the Basic group: 750 pixels, plus 30 for each row of custom parameter boxes
    // after the first down to the last row that shows one (rows 66_12/34, 66_56/78, 67_12/34,
    // 67_56/78, 68_12/34, 68_56/78 give 0, 30, 60, 90, 120, 150). `shown` names the boxes shown.
    static int basicGroupHeight(const QStringList &shown);
    // Pixels the settings scroll by for one notch of the mouse wheel.
    static constexpr int kWheelStep = 25;
    QScrollArea *scrollBox() const { return m_scroll; }
    QGroupBox *basicGroup() const { return m_basicGroup; }

    // Controls by name, for tests.
    QSpinBox *spin(const QString &name) const { return m_spins.value(name); }
    QCheckBox *check(const QString &name) const { return m_checks.value(name); }
    QLineEdit *pinEdit(int n) const { return m_pins.value(n); }
    QComboBox *barcodeList(int slot) const { return m_barcodeLists.value(slot); }
    QPushButton *button(const QString &name) const { return m_buttons.value(name); }

protected:
    void done(int r) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *basicPage();
    QWidget *advancedPage();
    QWidget *weightUnitPage();
    QWidget *securityPage();
    QWidget *barcodePage();
    QString text(const QString &key, const QString &def) const;
    void ShowBarcodeComposition();
    void fillBarcodeLists();
    // What the language hides and fixes after every load.
    void applyLanguageRules();
    void hideSpin(const char *name);
    void showSlotControls();

    tmk::IniFile &m_cfg;
    const tmk::LanguageFile &m_language;
    const tmk::BarcodeElementTable &m_elements;
    BarcodeFormat &m_format;
    Options m_options;
    Hooks m_hooks;
    QMap<QString, QSpinBox *> m_spins;
    QMap<QString, QLabel *> m_spinLabels;
    QMap<QString, QCheckBox *> m_checks;
    QMap<QString, QComboBox *> m_lists;
    QList<QLabel *> m_listLabels;   // the labels of the two label kind lists
    QMap<QString, QLineEdit *> m_texts;
    QList<QCheckBox *> m_units;
    QList<QLineEdit *> m_pins;
    QList<QLabel *> m_pinLabels;
    QList<QComboBox *> m_barcodeLists;
    QList<QLabel *> m_barcodeLines;
    QMap<QString, QPushButton *> m_buttons;
    QSpinBox *m_length = nullptr;
    QSpinBox *m_decimals = nullptr;
    QCheckBox *m_checkSum = nullptr;
    QLabel *m_lengthLabel = nullptr;
    QLabel *m_decimalsLabel = nullptr;
    QTabWidget *m_tabs = nullptr;
    QScrollArea *m_scroll = nullptr;
    QGroupBox *m_basicGroup = nullptr;
    int m_wheelDelta = 0;   // wheel turns short of a notch
    int m_slot = -1;
    bool m_filling = false;
};

} // namespace tmk5824
