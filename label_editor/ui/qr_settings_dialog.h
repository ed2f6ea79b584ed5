#pragma once
// Tqrset, the QR settings dialog: 14 item rows (a type box and a text edit each), the six
// setting boxes, the preview memo with a QR picture of the preview text, and the accept
// button. The dialog keeps its rows between showings; only the accept button rebuilds the
// label's QR block (the close box keeps the rows but leaves the block alone).
#include "label_editor/qr_block.h"

#include <QDialog>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace tmk {
class LanguageFile;
}

namespace tagsmith {

class Tqrset : public QDialog {
    Q_OBJECT
public:
    // `language` may be null (English keys are shown as they stand).
    explicit Tqrset(const tmk::LanguageFile *language, QWidget *parent = nullptr);

    // The block into the rows and boxes; nothing when the block has no marker.
    void LoadQrDialog(const QByteArray &block);
    // Rows and boxes into the block. Returns the rows that did not fit (see BuildQrBlock).
    int BuildQrBlock(QByteArray &block);
    // The dialog's rows as they stand.
    QrItems items() const;
    QrSettings settings() const;
    QString previewText() const;
    QImage previewImage() const { return m_image; }

    QComboBox *typeBox(int row) const { return m_types[size_t(row)]; }
    QLineEdit *textEdit(int row) const { return m_texts[size_t(row)]; }
    QComboBox *settingBox(int k) const { return m_settings[size_t(k)]; } // 0 level .. 5 mask
    QPushButton *acceptButton() const { return m_accept; }

    // Shows the dialog modally over the block; on accept the block is rebuilt and true comes
    // back. `warn` is told when rows had to be left out (the block holds 768 content bytes).
    bool edit(QByteArray &block, const std::function<void(const QString &)> &warn);

private:
    QString text(const char *key) const;
    void refreshPreview();

    const tmk::LanguageFile *m_language;
    std::array<QComboBox *, kQrRows> m_types{};
    std::array<QLineEdit *, kQrRows> m_texts{};
    std::array<QComboBox *, 6> m_settings{};
    QPlainTextEdit *m_memo = nullptr;
    QLabel *m_picture = nullptr;
    QPushButton *m_accept = nullptr;
    QImage m_image;
};

} // namespace tagsmith
