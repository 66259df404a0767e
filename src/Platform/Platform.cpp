#include "Platform/Platform.h"

#include "Platform/Logger.h"
#include "Platform/NotificationCenter.h"
#include "Platform/SystemTrayStatusItem.h"
#include "Platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {
std::atomic<Platform *> installed{nullptr};

const Logger &log()
{
    static const Logger logger(QStringLiteral("Platform"));
    return logger;
}

// A real directory (not a link) of ours that nobody else may enter, made so when it is ours but too open.
bool isPrivateDirectory(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info;
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        return false;
    if ((info.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0)
        return false;
    return true;
}

bool makePrivateDirectory(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    return isPrivateDirectory(path);
}
} // namespace

Platform::Platform()
{
    m_installed = true;
    installed.store(this);
}

Platform::Platform(Fallback) {}

Platform::~Platform()
{
    if (m_installed) {
        Platform *self = this;
        installed.compare_exchange_strong(self, nullptr);
    }
}

Platform &Platform::shared()
{
    if (Platform *platform = installed.load())
        return *platform;
    // Kept to the end of the process on purpose: its services may be used by static objects late in shutdown.
    static Platform *fallback = new Platform(Fallback{});
    return *fallback;
}

void Platform::setUpDefault()
{
    Platform &platform = shared();
    platform.sharedDefaults();
    platform.standardDefaults();
    platform.notificationCenter();
}

UserDefaults &Platform::sharedDefaults()
{
    std::lock_guard lock(m_mutex);
    if (!m_sharedDefaults)
        m_sharedDefaults = std::make_unique<UserDefaults>(configurationDirectory() + u'/' +
                                                          QLatin1String(applicationGroupIdentifier) + u".ini");
    return *m_sharedDefaults;
}

void Platform::setSharedDefaults(std::unique_ptr<UserDefaults> defaults)
{
    std::lock_guard lock(m_mutex);
    m_sharedDefaults = std::move(defaults);
}

UserDefaults &Platform::standardDefaults()
{
    std::lock_guard lock(m_mutex);
    if (!m_standardDefaults)
        m_standardDefaults =
            std::make_unique<UserDefaults>(configurationDirectory() + u'/' + QLatin1String(bundleIdentifier) + u".ini");
    return *m_standardDefaults;
}

void Platform::setStandardDefaults(std::unique_ptr<UserDefaults> defaults)
{
    std::lock_guard lock(m_mutex);
    m_standardDefaults = std::move(defaults);
}

NotificationCenter &Platform::notificationCenter()
{
    std::lock_guard lock(m_mutex);
    if (!m_notificationCenter)
        m_notificationCenter = std::make_unique<NotificationCenter>();
    return *m_notificationCenter;
}

void Platform::setNotificationCenter(std::unique_ptr<NotificationCenter> center)
{
    std::lock_guard lock(m_mutex);
    m_notificationCenter = std::move(center);
}

std::unique_ptr<StatusItem> Platform::makeStatusItem()
{
    std::function<std::unique_ptr<StatusItem>()> factory;
    {
        std::lock_guard lock(m_mutex);
        factory = m_statusItemFactory;
    }
    if (factory)
        return factory();
    return std::make_unique<SystemTrayStatusItem>();
}

void Platform::setStatusItemFactory(std::function<std::unique_ptr<StatusItem>()> factory)
{
    std::lock_guard lock(m_mutex);
    m_statusItemFactory = std::move(factory);
}

QString Platform::configurationDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/tavrelin");
}

QString Platform::privateTemporaryDirectory()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && isPrivateDirectory(runtime)) {
        const QString path = runtime + QStringLiteral("/tavrelin");
        if (makePrivateDirectory(path))
            return path;
    }
    // In the shared temporary folder a name can be taken by someone else first; then take a fresh one.
    const QString base = QDir::tempPath() + QStringLiteral("/tavrelin-") + QString::number(::getuid());
    if (makePrivateDirectory(base))
        return base;
    static std::mutex freshMutex;
    static QString fresh;
    std::lock_guard lock(freshMutex);
    if (!fresh.isEmpty() && fresh.startsWith(base) && isPrivateDirectory(fresh))
        return fresh;
    QByteArray pattern = QFile::encodeName(base + QStringLiteral("-XXXXXX"));
    if (::mkdtemp(pattern.data()))
        return fresh = QFile::decodeName(pattern);
    log().error(u"Could not make a private temporary folder under %1", QDir::tempPath());
    return base;
}
