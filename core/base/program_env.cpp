#include "program_env.h"
#include "files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <atomic>
#include <mutex>
#include <semaphore.h>
#include <thread>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tmk {

QString programFolder()
{
    const QByteArray env = qgetenv("SCALESUITE_PROGRAM_DIR");
    if (!env.isEmpty())
        return QDir(QString::fromLocal8Bit(env)).absolutePath();
    return QCoreApplication::applicationDirPath();
}

void ensureRuntimeFolder()
{
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        return;
    const QByteArray folder = QFile::encodeName(QDir::tempPath()) + "/runtime-" + QByteArray::number(qulonglong(::getuid()));
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST)
        return;
    struct stat st {};
    if (::lstat(folder.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()
        || (st.st_mode & 0777) != 0700)
        return;
    qputenv("XDG_RUNTIME_DIR", folder);
}

void keepFreedMemoryForReuse()
{
#ifdef __GLIBC__
    static std::once_flag once;
    std::call_once(once, [] {
        // Blocks up to 32 MB come from the heap rather than from maps of their own, and the
        // heap is not cut back until 256 MB lie free at its top.
        mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
        mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
        // Each thread that allocates at once with another gets a heap of its own, up to eight a
        // core. A block freed in a heap is reused by that heap only, and what its live blocks
        // hold apart cannot be given back: over many runs the parse threads' heaps held more
        // and more of the same work. Four heaps serve the parse threads as fast.
        mallopt(M_ARENA_MAX, 4);
    });
#endif
}

void giveBackFreedMemory()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

namespace {
int g_signalPipe[2] = {-1, -1};
sem_t g_terminating;
std::atomic<bool> g_terminationRequested{false};

void signalHandler(int)
{
    const int saved = errno;
    g_terminationRequested.store(true);
    const char c = 1;
    [[maybe_unused]] auto r = ::write(g_signalPipe[1], &c, 1);
    ::sem_post(&g_terminating);
    errno = saved;
}

// Waits for the first termination request, gives the program kTerminationGraceMs to end by
// its own way, then ends the process: whatever the program waits for (a box opened before its
// event loop, a slow transfer, a lock another program holds) it ends within that time. Every
// file a user keeps is replaced whole by a rename, so an end at any moment leaves the old file
// or the new one; what a stopped write left beside it is removed on the next run.
void watchTermination()
{
    while (::sem_wait(&g_terminating) != 0 && errno == EINTR) {
    }
    struct timespec left {kTerminationGraceMs / 1000, (kTerminationGraceMs % 1000) * 1000000L};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
    ::_exit(128 + SIGTERM);
}
} // namespace

bool terminationRequested() { return g_terminationRequested.load(); }

void onTerminationSignal(std::function<void()> handler)
{
    if (g_signalPipe[0] < 0) {
        if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        ::sem_init(&g_terminating, 0, 0);
        std::thread(watchTermination).detach();
    }
    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [handler] {
        char buf[16];
        while (::read(g_signalPipe[0], buf, sizeof buf) > 0) {
        }
        handler();
    });
    struct sigaction sa {};
    sa.sa_handler = signalHandler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
}

InstanceLock::InstanceLock(const QString &folder, const QString &name)
    : m_fileName(QDir(folder).filePath(name + QStringLiteral(".lock")))
{
    // Never through a link, and only a regular file: the process id written below must not
    // land in a file the lock's name was made to point at.
    m_fd = files::openLockFile(m_fileName, &m_error);
    if (m_fd < 0)
        return;
    if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        const int e = errno;
        m_result = e == EWOULDBLOCK ? HeldElsewhere : Unavailable;
        m_error = QDir::toNativeSeparators(m_fileName) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(e));
        ::close(m_fd);
        m_fd = -1;
        return;
    }
    m_result = Acquired;
    // The process id, for whoever looks at the file.
    const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
    if (::ftruncate(m_fd, 0) == 0) {
        [[maybe_unused]] auto r = ::write(m_fd, pid.constData(), size_t(pid.size()));
    }
}

InstanceLock::~InstanceLock()
{
    if (m_fd >= 0)
        ::close(m_fd); // lets the lock go
}

} // namespace tmk
