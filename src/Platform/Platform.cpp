/*
 * Keeps the program's services in one registry and builds a Linux backend when a service is first
 * asked for. shared() picks the registry: the one installed last by the public constructor, or a
 * fallback that is never destroyed. Lazy getters and setters work on owned pointers under m_mutex.
 * A getter's reference outlives the lock, so it must not be kept across a call to the matching
 * setter, which destroys the old object. Passing null to such a setter makes the next getter build
 * its default again.
 */
#include "Platform/Platform.h"

#include "Platform/CloudKit/Postgres/PostgresCloudContainer.h"
#include "Platform/LinkMetadataProvider.h"
#include "Platform/Logger.h"
#include "Platform/NotificationCenter.h"
#include "Platform/PasteboardTypeMapping.h"
#include "Platform/SoundPlayer.h"
#include "Platform/SystemTrayStatusItem.h"
#include "Platform/UserDefaults.h"
#include "Platform/X11AccessibilityTrust.h"
#include "Platform/X11Connection.h"
#include "Platform/X11HotKeyCenter.h"
#include "Platform/X11KeyEventPoster.h"
#include "Platform/X11KeyboardInputSource.h"
#include "Platform/X11Pasteboard.h"
#include "Platform/X11Workspace.h"
#include "Platform/XdgSharingServiceProvider.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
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

enum class TooOpen
{
    Refuse,
    Close
};

// A real directory (not a link) of ours that nobody else may enter. Only a folder of our own making is closed when
// it is too open: one the environment names (a shared /tmp given as the runtime folder, say) is left as it is.
bool isPrivateDirectory(const QString &path, TooOpen tooOpen = TooOpen::Refuse)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info;
    // lstat() does not follow a link at the end of the path, so a link to a directory fails
    // S_ISDIR. Another user's folder fails even with a tight mode, since its owner could open it
    // again.
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        return false;
    // 077 covers the group and other bits: 0700 leaves 0 and passes, 0755 leaves 055 and goes on
    // to the choice below.
    if ((info.st_mode & 077) == 0)
        return true;
    return tooOpen == TooOpen::Close && ::chmod(native.constData(), 0700) == 0;
}

bool makePrivateDirectory(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    // EEXIST says only that something has this name, perhaps a file, a link or another user's
    // folder, so the check below decides. Giving the mode to mkdir() itself means a new folder is
    // never open to others, even briefly.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    return isPrivateDirectory(path, TooOpen::Close);
}
} // namespace

Platform::Platform()
{
    m_installed = true;
    installed.store(this);
}

// Leaves the installed pointer alone, so a registry constructed later still takes precedence over
// the fallback.
Platform::Platform(Fallback) {}

Platform::~Platform()
{
    if (m_installed) {
        Platform *self = this;
        // Clears the pointer only while it still names this registry; if a newer one has replaced
        // it, the exchange fails and the newer one stays. self is a copy because a failed exchange
        // overwrites it.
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

// Goes through shared(), so a registry already installed is the one that gets filled. Services
// other than these three still wait for their first use, which leaves time to set the clipboard's
// type table.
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
    // The factory is copied under the lock and called after its release, so a slow factory does
    // not hold up other threads and a replacement set meanwhile cannot destroy the one that is
    // running.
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

namespace {
// Stands in until main() hands over the storage framework's table: no MIME type is known.
class EmptyPasteboardTypeMapping : public PasteboardTypeMapping
{
public:
    QString utiForMimeType(const QString &) const override { return {}; }
    QStringList mimeTypesForUti(const QString &) const override { return {}; }
};
} // namespace

Pasteboard &Platform::generalPasteboard()
{
    std::lock_guard lock(m_mutex);
    if (!m_generalPasteboard) {
        // The backend is built with a pointer to a table, so one must exist first. The empty one
        // answers every lookup with nothing until setPasteboardTypeMapping() replaces it.
        if (!m_pasteboardTypeMapping) {
            log().error(u"The clipboard was used before its type table was set");
            m_pasteboardTypeMapping = std::make_unique<EmptyPasteboardTypeMapping>();
        }
        // The registry keeps ownership of the table. m_pasteboardTypeMapping is declared before
        // m_generalPasteboard and m_sharingServiceProvider and so is destroyed after both; keep
        // that order in the header.
        m_generalPasteboard = std::make_unique<X11Pasteboard>(m_pasteboardTypeMapping.get());
    }
    return *m_generalPasteboard;
}

void Platform::setGeneralPasteboard(std::unique_ptr<Pasteboard> pasteboard)
{
    std::lock_guard lock(m_mutex);
    m_generalPasteboard = std::move(pasteboard);
}

void Platform::setPasteboardTypeMapping(std::unique_ptr<PasteboardTypeMapping> mapping)
{
    std::lock_guard lock(m_mutex);
    // The backend keeps a pointer to the table: hand it the new one before the old one goes.
    if (auto *x11 = dynamic_cast<X11Pasteboard *>(m_generalPasteboard.get()))
        x11->setTypeMapping(mapping.get());
    // Both casts give null for a service that is not made yet or was replaced by an unrelated
    // class, and such a service is skipped. A backend made later takes the current table at
    // construction.
    if (auto *sharing = dynamic_cast<XdgSharingServiceProvider *>(m_sharingServiceProvider.get()))
        sharing->setTypeMapping(mapping.get());
    m_pasteboardTypeMapping = std::move(mapping);
}

// The table stays owned by the registry and dies at the next setPasteboardTypeMapping(). The
// result is also non-null once generalPasteboard() has put in its empty table.
const PasteboardTypeMapping *Platform::pasteboardTypeMapping()
{
    std::lock_guard lock(m_mutex);
    return m_pasteboardTypeMapping.get();
}

// The table pointer passed here is null if none was set yet; setPasteboardTypeMapping() hands over
// a later one.
SharingServiceProvider &Platform::sharingServiceProvider()
{
    std::lock_guard lock(m_mutex);
    if (!m_sharingServiceProvider)
        m_sharingServiceProvider = std::make_unique<XdgSharingServiceProvider>(m_pasteboardTypeMapping.get());
    return *m_sharingServiceProvider;
}

void Platform::setSharingServiceProvider(std::unique_ptr<SharingServiceProvider> provider)
{
    std::lock_guard lock(m_mutex);
    m_sharingServiceProvider = std::move(provider);
}

Workspace &Platform::workspace()
{
    std::lock_guard lock(m_mutex);
    if (!m_workspace)
        m_workspace = std::make_unique<X11Workspace>(X11Connection::shared());
    return *m_workspace;
}

void Platform::setWorkspace(std::unique_ptr<Workspace> workspace)
{
    std::lock_guard lock(m_mutex);
    m_workspace = std::move(workspace);
}

KeyEventPoster &Platform::keyEventPoster()
{
    std::lock_guard lock(m_mutex);
    if (!m_keyEventPoster)
        m_keyEventPoster = std::make_unique<X11KeyEventPoster>(X11Connection::shared());
    return *m_keyEventPoster;
}

void Platform::setKeyEventPoster(std::unique_ptr<KeyEventPoster> poster)
{
    std::lock_guard lock(m_mutex);
    m_keyEventPoster = std::move(poster);
}

AccessibilityTrust &Platform::accessibilityTrust()
{
    std::lock_guard lock(m_mutex);
    if (!m_accessibilityTrust)
        m_accessibilityTrust = std::make_unique<X11AccessibilityTrust>(X11Connection::shared());
    return *m_accessibilityTrust;
}

void Platform::setAccessibilityTrust(std::unique_ptr<AccessibilityTrust> trust)
{
    std::lock_guard lock(m_mutex);
    m_accessibilityTrust = std::move(trust);
}

HotKeyCenter &Platform::hotKeyCenter()
{
    std::lock_guard lock(m_mutex);
    if (!m_hotKeyCenter)
        m_hotKeyCenter = std::make_unique<X11HotKeyCenter>();
    return *m_hotKeyCenter;
}

void Platform::setHotKeyCenter(std::unique_ptr<HotKeyCenter> center)
{
    std::lock_guard lock(m_mutex);
    m_hotKeyCenter = std::move(center);
}

SoundPlayer &Platform::soundPlayer()
{
    std::lock_guard lock(m_mutex);
    if (!m_soundPlayer)
        m_soundPlayer = std::make_unique<SoundPlayer>();
    return *m_soundPlayer;
}

void Platform::setSoundPlayer(std::unique_ptr<SoundPlayer> player)
{
    std::lock_guard lock(m_mutex);
    m_soundPlayer = std::move(player);
}

KeyboardInputSource &Platform::keyboardInputSource()
{
    std::lock_guard lock(m_mutex);
    if (!m_keyboardInputSource)
        m_keyboardInputSource = std::make_unique<X11KeyboardInputSource>();
    return *m_keyboardInputSource;
}

void Platform::setKeyboardInputSource(std::unique_ptr<KeyboardInputSource> source)
{
    std::lock_guard lock(m_mutex);
    m_keyboardInputSource = std::move(source);
}

std::unique_ptr<LinkMetadataProvider> Platform::makeLinkMetadataProvider()
{
    std::function<std::unique_ptr<LinkMetadataProvider>()> factory;
    {
        std::lock_guard lock(m_mutex);
        factory = m_linkMetadataProviderFactory;
    }
    if (factory)
        return factory();
    return std::make_unique<LinkMetadataProvider>();
}

void Platform::setLinkMetadataProviderFactory(std::function<std::unique_ptr<LinkMetadataProvider>()> factory)
{
    std::lock_guard lock(m_mutex);
    m_linkMetadataProviderFactory = std::move(factory);
}

QString Platform::cloudContainerIdentifier()
{
    return QStringLiteral(TAVRELIN_CLOUD_CONTAINER);
}

// The choice between the two containers is made once and kept: a changed cloudDatabase setting
// does not reach a container already made, unless setCloudContainer() drops it with null.
CloudContainer &Platform::cloudContainer()
{
    std::lock_guard lock(m_mutex);
    if (!m_cloudContainer) {
        const QString identifier = cloudContainerIdentifier();
        QString refusal;
        // standardDefaults() locks m_mutex again on this thread, which is why the mutex has to be
        // recursive. A missing setting is passed on as an empty text.
        const std::optional<QByteArray> conninfo = cloudDatabaseConninfo(
            standardDefaults().stringForKey(QString::fromLatin1(cloudDatabaseKey)).value_or(QString()), &refusal);
        if (conninfo)
            m_cloudContainer = std::make_unique<PostgresCloudContainer>(
                identifier, *conninfo, PostgresCloudContainer::schemaForContainer(identifier));
        else
            m_cloudContainer = std::make_unique<UnconfiguredCloudContainer>(identifier, refusal);
    }
    return *m_cloudContainer;
}

void Platform::setCloudContainer(std::unique_ptr<CloudContainer> container)
{
    std::lock_guard lock(m_mutex);
    m_cloudContainer = std::move(container);
}

// Must run before the first cloudContainer() call, which reads the setting only once. An absent
// variable leaves the stored setting alone, an empty one removes it, and a refused value also
// leaves the earlier setting in place.
void Platform::applyCloudDatabaseOverride(const QProcessEnvironment &environment)
{
    const QString key = QString::fromLatin1(cloudDatabaseKey);
    if (!environment.contains(key))
        return;
    const QString value = environment.value(key);
    if (value.isEmpty()) {
        standardDefaults().removeObject(key);
        return;
    }
    QString refusal;
    if (!cloudDatabaseConninfo(value, &refusal)) {
        // The value itself is never repeated: it may hold a password.
        fprintf(stderr, "tavrelin: cloudDatabase not stored: %s\n", qPrintable(refusal));
        log().error(QStringLiteral("The cloudDatabase setting from the environment was refused: %1"), refusal);
        return;
    }
    // The text is stored as given, not the conninfo derived from it, because cloudContainer() runs
    // the same conversion when it reads the setting.
    standardDefaults().setValue(key, value);
}

QString Platform::configurationDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/tavrelin");
}

// Tries three places in order, for user 1000 for example: /run/user/1000/tavrelin,
// /tmp/tavrelin-1000, then a fresh /tmp/tavrelin-1000-XXXXXX with the X's filled in.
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
    // Remembers the fresh folder so that later calls in this process get the same one. It belongs
    // to no registry, so m_mutex cannot guard it.
    static std::mutex freshMutex;
    static QString fresh;
    std::lock_guard lock(freshMutex);
    // Reused only while it matches the current base, since QDir::tempPath() follows TMPDIR, and
    // while it is still a private folder of ours; otherwise another is made.
    if (!fresh.isEmpty() && fresh.startsWith(base) && isPrivateDirectory(fresh, TooOpen::Close))
        return fresh;
    // mkdtemp() overwrites the six X's in place, so it needs a writable buffer; it picks the name
    // and creates the folder with mode 0700 in one step.
    QByteArray pattern = QFile::encodeName(base + QStringLiteral("-XXXXXX"));
    if (::mkdtemp(pattern.data()))
        return fresh = QFile::decodeName(pattern);
    // The per-user name failed its own check, so it is no place for private files either.
    log().error(u"Could not make a private temporary folder under %1", QDir::tempPath());
    return QString();
}
