/*
 * Builds and runs the QR settings dialog: a grid of item rows, each a type box and a text edit,
 * beside six setting boxes, a read-only memo and a picture. Any change to a row's type or text
 * calls refreshPreview, which gathers the rows through items(), shows their combined preview text
 * in the memo and draws it as a QR image at the chosen level. LoadQrDialog fills the rows and
 * boxes from a stored block and refreshes the preview once. edit runs the dialog modally, and only
 * on accept rebuilds the caller's block from settings() and items().
 */
#include "qr_settings_dialog.h"

#include "core/language.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tagsmith {

Tqrset::Tqrset(const tmk::LanguageFile *language, QWidget *parent) : QDialog(parent), m_language(language)
{
    setObjectName(QStringLiteral("qrset"));
    setWindowTitle(text("s__qrset"));
    auto *rows = new QGridLayout;
    for (int k = 0; k < kQrRows; ++k) {
        auto *type = new QComboBox(this);
        type->setObjectName(QStringLiteral("cbb%1").arg(k + 1));
        // The first row offers only the first two item types; every other row offers all
        // kQrTypeCount.
        const int types = k == 0 ? 2 : kQrTypeCount;
        for (int t = 0; t < types; ++t)
            type->addItem(text(qrTypeKey(t)));
        auto *edit = new QLineEdit(this);
        edit->setObjectName(QStringLiteral("edt%1").arg(k + 1));
        edit->setMaxLength(kQrTextLimit);
        // The limit counts the text's bytes in the code page: a double-byte text stops at 124
        // characters.
        connect(edit, &QLineEdit::textChanged, edit, [edit](const QString &t) {
            // Text pasted or typed past the byte limit is cut back, and setText fires textChanged
            // again; the second pass finds nothing to cut.
            const QString cut = cutQrText(t);
            if (cut.size() != t.size())
                edit->setText(cut);
        });
        rows->addWidget(new QLabel(QString::number(k + 1), this), k, 0);
        rows->addWidget(type, k, 1);
        rows->addWidget(edit, k, 2);
        m_types[size_t(k)] = type;
        m_texts[size_t(k)] = edit;
        connect(type, &QComboBox::currentIndexChanged, this, &Tqrset::refreshPreview);
        connect(edit, &QLineEdit::textChanged, this, &Tqrset::refreshPreview);
    }
    static const char *const labels[6] = {"s__ECC_Level", "s__Cell_Width", "s__Mode", "s__Ratation", "s__Model", "s__Mask"};
    const QStringList choices[6] = {
        {QStringLiteral("L 7%"), QStringLiteral("M 15%"), QStringLiteral("Q 25%"), QStringLiteral("H 30%")},
        {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"},
        {text("s__Auto"), text("s__Manual")},
        {"0", "90", "180", "270"},
        {text("s__Original"), text("s__Enlarg")},
        {"0", "1", "2", "3", "4", "5", "6", "7", "8"},
    };
    // Starting choices as box indices: level L, cell width index 6 (shown as "7"), Auto mode,
    // rotation 0, Original model, mask index 1 (shown as "1").
    static const int initial[6] = {0, 6, 0, 0, 0, 1};
    auto *boxes = new QGridLayout;
    for (int k = 0; k < 6; ++k) {
        auto *box = new QComboBox(this);
        // These boxes are named cbb15 to cbb20, after the row type boxes.
        box->setObjectName(QStringLiteral("cbb%1").arg(15 + k));
        box->addItems(choices[k]);
        box->setCurrentIndex(initial[k]);
        boxes->addWidget(new QLabel(text(labels[k]), this), k, 0);
        boxes->addWidget(box, k, 1);
        m_settings[size_t(k)] = box;
    }
    m_memo = new QPlainTextEdit(this);
    m_memo->setObjectName(QStringLiteral("mmoall"));
    m_memo->setReadOnly(true);
    m_picture = new QLabel(this);
    m_picture->setObjectName(QStringLiteral("imgPreview"));
    m_picture->setMinimumSize(160, 160);
    m_picture->setAlignment(Qt::AlignCenter);
    m_accept = new QPushButton(QStringLiteral("OK"), this);
    m_accept->setObjectName(QStringLiteral("btn3"));
    connect(m_accept, &QPushButton::clicked, this, &QDialog::accept);

    auto *side = new QVBoxLayout;
    side->addLayout(boxes);
    side->addWidget(m_picture);
    side->addWidget(m_memo);
    side->addWidget(m_accept);
    auto *main = new QHBoxLayout(this);
    main->addLayout(rows, 3);
    main->addLayout(side, 2);
    refreshPreview();
}

QString Tqrset::text(const char *key) const
{
    const QString id = QString::fromLatin1(key);
    // Without a language file the key itself is shown.
    return m_language ? m_language->LangStr(id) : id;
}

QrItems Tqrset::items() const
{
    QrItems out;
    for (int k = 0; k < kQrRows; ++k) {
        // A box with no selection reports -1, which is stored as type 0.
        out[size_t(k)].type = std::max(m_types[size_t(k)]->currentIndex(), 0);
        out[size_t(k)].text = cutQrText(m_texts[size_t(k)]->text());
    }
    return out;
}

QrSettings Tqrset::settings() const
{
    QrSettings s;
    int *fields[6] = {&s.level, &s.cellWidth, &s.mode, &s.rotation, &s.model, &s.mask};
    for (int k = 0; k < 6; ++k)
        *fields[k] = std::max(m_settings[size_t(k)]->currentIndex(), 0);
    return s;
}

QString Tqrset::previewText() const
{
    return m_memo->toPlainText();
}

void Tqrset::refreshPreview()
{
    // Returns early until the memo and the level box exist, so nothing is read from the dialog
    // while it is still being built.
    if (!m_memo || !m_settings[0])
        return;
    const QString text = qrPreviewText(items());
    m_memo->setPlainText(text);
    m_image = qrPreviewImage(text, m_settings[0] ? m_settings[0]->currentIndex() : 1);
    m_picture->setPixmap(m_image.isNull() ? QPixmap() : QPixmap::fromImage(m_image));
}

void Tqrset::LoadQrDialog(const QByteArray &block)
{
    QrSettings s;
    QrItems items;
    if (!LoadQrItems(block, s, items))
        return;
    const int values[6] = {s.level, s.cellWidth, s.mode, s.rotation, s.model, s.mask};
    for (int k = 0; k < 6; ++k)
        m_settings[size_t(k)]->setCurrentIndex(values[k] < m_settings[size_t(k)]->count() ? values[k] : -1);
    for (int k = 0; k < kQrRows; ++k) {
        // Blocking the signals keeps the preview from being rebuilt for every row; it is rebuilt
        // once after the loop.
        const QSignalBlocker a(m_types[size_t(k)]), b(m_texts[size_t(k)]);
        const int t = items[size_t(k)].type;
        m_types[size_t(k)]->setCurrentIndex(t < m_types[size_t(k)]->count() ? t : -1);
        m_texts[size_t(k)]->setText(items[size_t(k)].text);
    }
    refreshPreview();
}

int Tqrset::BuildQrBlock(QByteArray &block)
{
    // The qualified name calls the namespace function, not this member.
    return tagsmith::BuildQrBlock(block, settings(), items());
}

bool Tqrset::edit(QByteArray &block, const std::function<void(const QString &)> &warn)
{
    if (exec() != QDialog::Accepted)
        return false;
    const int left = BuildQrBlock(block);
    // left is the number of rows that did not fit in the block; they are reported without undoing
    // the accept.
    if (left > 0 && warn)
        warn(m_language ? m_language->LangFmt(QStringLiteral("sQrItemsLeftOut"), {left})
                        : QStringLiteral("sQrItemsLeftOut"));
    return true;
}

} // namespace tagsmith
