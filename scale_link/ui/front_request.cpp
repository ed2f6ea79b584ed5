#include "front_request.h"

#include "core/app_notice.h"
#include "core/language.h"
#include "core/ui/ui_routines.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace tmk5824 {

namespace {
const QString kWord = QStringLiteral("front");
}

QString frontRequestFolder(const QString &folder)
{
    QString canonical = QFileInfo(folder).canonicalFilePath();
    if (canonical.isEmpty())
        canonical = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    // Socket paths are short: a digest of the folder stands for it.
    const QByteArray digest = QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha1).toHex().left(20);
    return tmk::noticeFolder() + QStringLiteral("/TMK5824-") + QString::fromLatin1(digest);
}

SecondStartBox secondStartBox(const QString &folder, const QString &languageSuffix)
{
    // The language file is only read here: the running copy owns it.
    const tmk::LanguageFile language(folder, QStringLiteral("tmk5824"), languageSuffix);
    const QString where = QDir::toNativeSeparators(folder);
    SecondStartBox box;
    bool ok = false;
    box.text = language.LangFmt(QStringLiteral("sAlreadyRunning"), {where}, &ok);
    if (!ok || box.text == QLatin1String("sAlreadyRunning"))
        box.text = QStringLiteral("TMK5824 is already running on the program folder %1.").arg(where);
    // No error: the running copy comes to the front instead.
    box.title = tmk::MessageDlgTitlesOf(languageSuffix).information;
    return box;
}

FrontRequestServer::FrontRequestServer(const QString &folder, std::function<void()> comeForward, QObject *parent)
    : QObject(parent), m_listener(new tmk::NoticeListener(kWord, frontRequestFolder(folder), this)),
      m_requestFolder(frontRequestFolder(folder))
{
    connect(m_listener, &tmk::NoticeListener::noticed, this, [comeForward = std::move(comeForward)] {
        if (comeForward)
            comeForward();
    });
    m_listening = m_listener->listen(&m_error);
}

FrontRequestServer::~FrontRequestServer()
{
    delete m_listener;   // removes its socket
    // Only an empty folder is removed, and a link is never followed (rmdir refuses both).
    if (m_listening)
        QDir().rmdir(m_requestFolder);
}

bool askRunningCopyToComeForward(const QString &folder, int waitMs)
{
    // However many sockets of ended or hung copies the folder holds, the whole wait is waitMs.
    return tmk::sendNotice(kWord, 0, 0, frontRequestFolder(folder), std::min(waitMs, 500), waitMs) > 0;
}

} // namespace tmk5824
