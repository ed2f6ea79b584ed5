/*
 * Builds the "About..." dialog from the [version] section of the settings: six named labels in a
 * grid, each filled once in the constructor from a key with a fallback text, plus a logo read from
 * a file or painted when that fails. The accessors return the labels' current texts, so they
 * report what the dialog shows. An event filter on the logo shows its tooltip on a mouse press,
 * and hiding the dialog hides any tooltip still showing.
 */
#include "about_box.h"

#include "core/base/files.h"
#include "core/base/ini_file.h"

#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolTip>

namespace tmk {

namespace {

// The designed logo: a scale pan on a stand.
QPixmap builtInLogo()
{
    QPixmap pm(64, 64);
    pm.fill(Qt::white);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0, 90, 160));
    p.setPen(Qt::NoPen);
    // Base spans y 44–54 and the post runs from y 22 down to 44, so they meet; the pan ellipse
    // spans y 12–24 and overlaps the post's top.
    p.drawRect(12, 44, 40, 10);
    p.drawRect(29, 22, 6, 22);
    p.drawEllipse(8, 12, 48, 12);
    return pm;
}

} // namespace

TAboutBox::TAboutBox(const IniFile &cfg, const QString &programDir, const QString &programFile, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("About..."));
    auto make = [this](const char *name) {
        auto *l = new QLabel(this);
        l->setObjectName(QLatin1String(name));
        return l;
    };
    m_logo = make("ProgramIcon");
    m_name = make("ProductName");
    m_version = make("Version");
    m_build = make("BuildLabel");
    m_company = make("Copyright");
    m_web = make("Comments");
    auto *ok = new QPushButton(QStringLiteral("&OK"), this);
    ok->setObjectName(QStringLiteral("OKButton"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto *grid = new QGridLayout(this);
    // The logo spans rows 0–3 of column 0, so the web line in row 4 sits below it and the OK
    // button in row 5 spans both columns.
    grid->addWidget(m_logo, 0, 0, 4, 1, Qt::AlignTop);
    grid->addWidget(m_name, 0, 1);
    grid->addWidget(m_version, 1, 1);
    grid->addWidget(m_build, 2, 1);
    grid->addWidget(m_company, 3, 1);
    grid->addWidget(m_web, 4, 1);
    grid->addWidget(ok, 5, 0, 1, 2, Qt::AlignHCenter);

    const QString s = QStringLiteral("version");
    // For programFile "tmk" the key "tmk.exe" is used when cfg has it, otherwise "tmk".
    const QString nameKey = cfg.valueExists(s, programFile + QStringLiteral(".exe")) ? programFile + QStringLiteral(".exe")
                                                                                      : programFile;
    // The fallback is empty, so a program with no name line gets an empty name and an empty logo
    // tooltip.
    m_name->setText(cfg.readString(s, nameKey, QString()));
    m_version->setText(cfg.readString(s, QStringLiteral("version"), QStringLiteral("version 1.003")));
    m_build->setText(cfg.readString(s, QStringLiteral("build"), QStringLiteral("build 20150903")));
    m_company->setText(cfg.readString(s, QStringLiteral("CompanyName"), QStringLiteral("Label scale link suite")));
    m_web->setText(cfg.readString(s, QStringLiteral("www"), QStringLiteral("Support: ask your scale dealer")));

    // A logo that is missing or cannot be read leaves the designed picture.
    const QString logoName = cfg.readString(s, QStringLiteral("logoname"), QStringLiteral("ov_logo.jpg"));
    const QString logoPath = files::mapWindowsPath(logoName, programDir);
    QPixmap logo;
    // The isFile check short-circuits, so a missing path or a directory never reaches load and
    // m_logoLoaded stays false.
    m_logoLoaded = QFileInfo(logoPath).isFile() && logo.load(logoPath);
    m_logo->setPixmap(m_logoLoaded ? logo : builtInLogo());
    // Copied once; a later change to the name label does not reach the tooltip.
    m_logo->setToolTip(m_name->text());
    m_logo->installEventFilter(this);
}

QString TAboutBox::productName() const { return m_name->text(); }
QString TAboutBox::version() const { return m_version->text(); }
QString TAboutBox::build() const { return m_build->text(); }
QString TAboutBox::company() const { return m_company->text(); }
QString TAboutBox::web() const { return m_web->text(); }

bool TAboutBox::eventFilter(QObject *o, QEvent *e)
{
    // The press is not consumed: the base filter's result is returned, so the label still gets the
    // event.
    if (o == m_logo && e->type() == QEvent::MouseButtonPress)
        QToolTip::showText(m_logo->mapToGlobal(m_logo->rect().center()), m_logo->toolTip(), m_logo);
    return QDialog::eventFilter(o, e);
}

void TAboutBox::hideEvent(QHideEvent *e)
{
    // A tooltip shown by a logo press would otherwise stay on screen after the dialog closes.
    QToolTip::hideText();
    QDialog::hideEvent(e);
}

} // namespace tmk
