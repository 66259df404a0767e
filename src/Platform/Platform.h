// The registry of the platform services. main() sets one up; everything else reaches the services through
// Platform::shared(), so a test installs its own registry (or swaps one service) and gets doubles everywhere.
// A service not set explicitly is made on first use with its Linux backend.
//
// Adding a service: a member holding it, a getter that makes the Linux backend on first use (under m_mutex),
// and a setter that takes a replacement; doubles go to tests/support.
#pragma once

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class AccessibilityTrust;
class CloudContainer;
class QProcessEnvironment;
class HotKeyCenter;
class KeyEventPoster;
class LinkMetadataProvider;
class NotificationCenter;
class Pasteboard;
class PasteboardTypeMapping;
class SharingServiceProvider;
class SoundPlayer;
class KeyboardInputSource;
class StatusItem;
class UserDefaults;
class Workspace;

class Platform
{
public:
    static constexpr const char *bundleIdentifier = "app.tavrelin.Tavrelin";
    // The application group whose suite holds the user's settings.
    static constexpr const char *applicationGroupIdentifier = "group.app.tavrelin";

    // Installs itself as shared() until it is destroyed (tests).
    Platform();
    ~Platform();
    Platform(const Platform &) = delete;
    Platform &operator=(const Platform &) = delete;

    // The installed registry, else a process-wide one made on first use.
    static Platform &shared();
    // Makes the process-wide registry's Linux services now, on the calling (main) thread; main() calls it.
    static void setUpDefault();

    // The application group's suite (the settings) and the application's standard defaults.
    UserDefaults &sharedDefaults();
    void setSharedDefaults(std::unique_ptr<UserDefaults> defaults);
    UserDefaults &standardDefaults();
    void setStandardDefaults(std::unique_ptr<UserDefaults> defaults);

    NotificationCenter &notificationCenter();
    void setNotificationCenter(std::unique_ptr<NotificationCenter> center);

    // A new status item; the system tray unless a factory was set.
    std::unique_ptr<StatusItem> makeStatusItem();
    void setStatusItemFactory(std::function<std::unique_ptr<StatusItem>()> factory);

    // The system clipboard. Its backend reads types through the mapping, which main() sets before first use.
    Pasteboard &generalPasteboard();
    void setGeneralPasteboard(std::unique_ptr<Pasteboard> pasteboard);
    void setPasteboardTypeMapping(std::unique_ptr<PasteboardTypeMapping> mapping);
    // The table set by main(); none before.
    const PasteboardTypeMapping *pasteboardTypeMapping();

    Workspace &workspace();
    void setWorkspace(std::unique_ptr<Workspace> workspace);
    KeyEventPoster &keyEventPoster();
    void setKeyEventPoster(std::unique_ptr<KeyEventPoster> poster);
    AccessibilityTrust &accessibilityTrust();
    void setAccessibilityTrust(std::unique_ptr<AccessibilityTrust> trust);
    HotKeyCenter &hotKeyCenter();
    void setHotKeyCenter(std::unique_ptr<HotKeyCenter> center);
    SoundPlayer &soundPlayer();
    void setSoundPlayer(std::unique_ptr<SoundPlayer> player);
    KeyboardInputSource &keyboardInputSource();
    void setKeyboardInputSource(std::unique_ptr<KeyboardInputSource> source);
    // The share services; the freedesktop ones unless replaced.
    SharingServiceProvider &sharingServiceProvider();
    void setSharingServiceProvider(std::unique_ptr<SharingServiceProvider> provider);
    // A new provider for one fetch; the network one unless a factory was set.
    std::unique_ptr<LinkMetadataProvider> makeLinkMetadataProvider();
    void setLinkMetadataProviderFactory(std::function<std::unique_ptr<LinkMetadataProvider>()> factory);

    // The cloud database of the sync server named by the standard-defaults key "cloudDatabase" (a libpq service
    // name or a postgresql:// address without a password); without one, a container whose every request fails
    // as without an account. Made on first use.
    CloudContainer &cloudContainer();
    void setCloudContainer(std::unique_ptr<CloudContainer> container);
    static constexpr const char *cloudDatabaseKey = "cloudDatabase";
    // The build's TAVRELIN_CLOUD_CONTAINER; the sync server's schema is named after its last part.
    static QString cloudContainerIdentifier();
    // "cloudDatabase=..." in the environment at start stores the setting (empty removes it). An address that holds
    // a password is refused with a message on standard error, and stored nowhere.
    void applyCloudDatabaseOverride(const QProcessEnvironment &environment);

    // $XDG_CONFIG_HOME/tavrelin, where the suites live.
    static QString configurationDirectory();
    // The program's own temporary folder (0700, owned by the user): $XDG_RUNTIME_DIR/tavrelin, or a per-user
    // folder in the system's temporary folder. Never the shared temporary folder itself. Made on each call
    // when missing; empty when no private folder can be made, and callers then skip their work.
    static QString privateTemporaryDirectory();

private:
    struct Fallback
    {
    };
    explicit Platform(Fallback);

    bool m_installed = false;
    std::recursive_mutex m_mutex;
    std::unique_ptr<UserDefaults> m_sharedDefaults;
    std::unique_ptr<UserDefaults> m_standardDefaults;
    std::unique_ptr<NotificationCenter> m_notificationCenter;
    std::function<std::unique_ptr<StatusItem>()> m_statusItemFactory;
    std::unique_ptr<PasteboardTypeMapping> m_pasteboardTypeMapping;
    std::unique_ptr<Pasteboard> m_generalPasteboard;
    std::unique_ptr<Workspace> m_workspace;
    std::unique_ptr<KeyEventPoster> m_keyEventPoster;
    std::unique_ptr<AccessibilityTrust> m_accessibilityTrust;
    std::unique_ptr<HotKeyCenter> m_hotKeyCenter;
    std::unique_ptr<SoundPlayer> m_soundPlayer;
    std::unique_ptr<KeyboardInputSource> m_keyboardInputSource;
    std::function<std::unique_ptr<LinkMetadataProvider>()> m_linkMetadataProviderFactory;
    std::unique_ptr<SharingServiceProvider> m_sharingServiceProvider;
    std::unique_ptr<CloudContainer> m_cloudContainer;
};
