#pragma once
// The share services of a freedesktop session: Copy (the program's clipboard writer), Save as File…, Send by
// E-mail (xdg-email with an argument list) and Open with the type's default application (MimeAssociations, then
// the workspace). Content that has to become a file first is written into a folder of its own in the program's
// private temporary folder.

#include "Platform/MimeAssociations.h"
#include "Platform/SharingService.h"

#include <functional>
#include <optional>

class PasteboardTypeMapping;

class XdgSharingServiceProvider : public SharingServiceProvider
{
    Q_OBJECT
public:
    // Larger texts are attached to an e-mail as a file instead of making its body.
    static constexpr qsizetype maximumMailBodySize = 64 * 1024;

    // The mapping turns the items' type identifiers into MIME types and file extensions; it may be none. The
    // workspace and the general pasteboard are the registry's at the moment a service performs.
    explicit XdgSharingServiceProvider(const PasteboardTypeMapping *mapping, QObject *parent = nullptr);

    QList<std::shared_ptr<SharingService>> sharingServices(const QList<SharingItem> &items) override;
    void setTypeMapping(const PasteboardTypeMapping *mapping) { m_mapping = mapping; }

    // Asks where to save, given the proposed file name; an empty answer cancels. A file dialog unless replaced.
    using SaveLocationChooser = std::function<QString(const QString &proposedName)>;
    void setSaveLocationChooser(SaveLocationChooser chooser) { m_chooseSaveLocation = std::move(chooser); }
    // Starts a program with its arguments, never through a shell; answers whether it started. Detached unless
    // replaced.
    using ProcessLauncher = std::function<bool(const QString &program, const QStringList &arguments)>;
    void setProcessLauncher(ProcessLauncher launcher) { m_launch = std::move(launcher); }
    // Where the messages of a failed service go; a warning box unless replaced.
    void setFailureReporter(std::function<void(const QString &message)> reporter) { m_report = std::move(reporter); }

    // The file extension of a pasteboard type, from the type table and the MIME database; empty when it has
    // none.
    QString fileExtension(const QString &type) const;
    QString mimeType(const QString &type) const;
    // The entry that a file is made of: the first whose type has an extension.
    std::optional<QString> fileEntryType(const PasteboardItem &item) const;
    MimeAssociations &mimeAssociations() { return m_associations; }

private:
    std::shared_ptr<SharingService> copyService();
    std::shared_ptr<SharingService> saveService(const SharingItem &item);
    std::shared_ptr<SharingService> mailService(const QList<SharingItem> &items);
    std::shared_ptr<SharingService> openService(const SharingItem &item);
    // The item written as a file in a new private folder; none (and reported) when that fails.
    std::optional<QString> writeTemporaryFile(const QByteArray &data, const QString &fileName);
    std::optional<QString> plainText(const PasteboardItem &item) const;
    bool isImage(const QString &type) const;
    void report(const QString &message);

    const PasteboardTypeMapping *m_mapping;
    MimeAssociations m_associations;
    SaveLocationChooser m_chooseSaveLocation;
    ProcessLauncher m_launch;
    std::function<void(const QString &)> m_report;
};
