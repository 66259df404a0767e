/*
 * Builds the list of things a user can do with clipboard items: copy, save as a file, send by
 * e-mail, open. sharingServices() asks one factory method per action, and a null result leaves
 * that action out; a service holds a title, an icon and a function that runs when it is performed.
 * What an item can become is decided by its types, through mimeType(), fileExtension() and
 * fileEntryType(). Failures during a run end in report(). The functions capture this, so the
 * provider must outlive the services it gave out.
 */
#include "Platform/XdgSharingServiceProvider.h"

#include "Platform/Logger.h"
#include "Platform/PasteboardTypeMapping.h"
#include "Platform/Platform.h"
#include "Platform/Workspace.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

const Logger &logger()
{
    static const Logger log(QStringLiteral("SharingService"));
    return log;
}

// Lets all actions share one class: the factory methods differ only in the function they pass.
// That function gets the items handed to perform(), which need not be the ones the service was
// built for.
class BlockSharingService : public SharingService
{
public:
    BlockSharingService(QString title, QIcon image, std::function<void(const QList<SharingItem> &)> perform)
        : m_title(std::move(title)), m_image(std::move(image)), m_perform(std::move(perform))
    {}
    QString menuItemTitle() const override { return m_title; }
    QIcon image() const override { return m_image; }
    void perform(const QList<SharingItem> &items) override { m_perform(items); }

private:
    QString m_title;
    QIcon m_image;
    std::function<void(const QList<SharingItem> &)> m_perform;
};

bool isLocalFile(const SharingItem &item)
{
    // get_if gives null when the item holds clipboard content, so that counts as no file, like a
    // web link.
    const QUrl *url = std::get_if<QUrl>(&item);
    return url && url->isLocalFile();
}

QString proposedBaseName()
{
    //% "Clipboard Item"
    return qtTrId("share.file-name");
}

// Copies in slices through a file that replaces the target only once complete.
bool copyFile(const QString &from, const QString &to, QString *error)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly)) {
        *error = source.errorString();
        return false;
    }
    QSaveFile target(to);
    if (!target.open(QIODevice::WriteOnly)) {
        *error = target.errorString();
        return false;
    }
    // One buffer of 1 MiB is reused, so memory use does not grow with the file: 2.5 MiB takes
    // three filled reads and then one that returns 0 for the end.
    QByteArray buffer(1024 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 read = source.read(buffer.data(), buffer.size());
        if (read < 0) {
            *error = source.errorString();
            // Leaving before commit() drops the unfinished copy when target is destroyed, and a
            // file already at that path keeps its old content.
            return false;
        }
        if (read == 0)
            break;
        if (target.write(buffer.constData(), read) != read) {
            *error = target.errorString();
            return false;
        }
    }
    // Data still buffered is written out here, so a full disk may show up only now. The copy
    // counts as done only after this succeeds.
    if (!target.commit()) {
        *error = target.errorString();
        return false;
    }
    return true;
}

bool writeFile(const QByteArray &data, const QString &to, QString *error)
{
    QSaveFile target(to);
    // The steps run from left to right and stop at the first failure. Without the commit the
    // target path stays as it was, so a failed write leaves no half-written file there.
    if (!target.open(QIODevice::WriteOnly) || target.write(data) != data.size() || !target.commit()) {
        *error = target.errorString();
        return false;
    }
    return true;
}

} // namespace

XdgSharingServiceProvider::XdgSharingServiceProvider(const PasteboardTypeMapping *mapping, QObject *parent)
    : SharingServiceProvider(parent), m_mapping(mapping)
{
    // The contact points with the desktop are kept as functions that the services call when they
    // run. This one proposes a name in the downloads folder and returns an empty string when the
    // user cancels.
    m_chooseSaveLocation = [](const QString &proposedName) {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        //% "Save as File"
        return QFileDialog::getSaveFileName(nullptr, qtTrId("share.save-panel-title"),
                                            QDir(folder).filePath(proposedName));
    };
    m_launch = [](const QString &program, const QStringList &arguments) {
        return QProcess::startDetached(program, arguments);
    };
    m_report = [](const QString &message) {
        // open() returns at once, so the box cannot live on the stack; it deletes itself when
        // closed.
        auto *box = new QMessageBox(QMessageBox::Warning, QString(), message, QMessageBox::Ok);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    };
}

// Translates a clipboard type into a MIME name the database knows, or an empty string. The
// mapping's names are tried first, in its order, and the type itself last if it has a slash and so
// may already be a MIME name. Without a mapping only the latter works.
QString XdgSharingServiceProvider::mimeType(const QString &type) const
{
    QStringList candidates;
    if (m_mapping)
        candidates = m_mapping->mimeTypesForUti(type);
    if (type.contains(u'/'))
        candidates.append(type);
    const QMimeDatabase database;
    for (const QString &candidate : std::as_const(candidates)) {
        // Parameters are cut off, as the database knows bare names only:
        // "text/plain;charset=utf-8" becomes "text/plain".
        const QMimeType known = database.mimeTypeForName(candidate.section(u';', 0, 0).trimmed());
        // The default type stands for unknown binary data and says nothing about the content, so
        // it is passed over. The name returned is the database's own, which lets callers compare
        // with one spelling even when the candidate was an alias.
        if (known.isValid() && !known.isDefault())
            return known.name();
    }
    return QString();
}

// Empty when the type is unknown or the database lists no suffix for it. fileEntryType() reads
// that as "cannot be saved as a file".
QString XdgSharingServiceProvider::fileExtension(const QString &type) const
{
    const QString mime = mimeType(type);
    return mime.isEmpty() ? QString() : QMimeDatabase().mimeTypeForName(mime).preferredSuffix();
}

// Chooses the form in which an item becomes a file: the first of its types, in the item's order,
// that has both an extension and data. An item offering PNG before plain text therefore becomes a
// .png file.
std::optional<QString> XdgSharingServiceProvider::fileEntryType(const PasteboardItem &item) const
{
    for (const QString &type : item.types()) {
        // The extension is checked first, so data is not requested for types that could not be
        // named as a file anyway.
        if (!fileExtension(type).isEmpty() && item.data(type))
            return type;
    }
    return std::nullopt;
}

bool XdgSharingServiceProvider::isImage(const QString &type) const
{
    return mimeType(type).startsWith(QLatin1String("image/"));
}

std::optional<QString> XdgSharingServiceProvider::plainText(const PasteboardItem &item) const
{
    for (const QString &type : item.types()) {
        // The first plain text type decides, even if its string turns out to be unavailable. Rich
        // forms such as HTML do not count as plain text here.
        if (mimeType(type) == QLatin1String("text/plain"))
            return item.string(type);
    }
    return std::nullopt;
}

void XdgSharingServiceProvider::report(const QString &message)
{
    // Logged first, so the failure leaves a trace even when no m_report is set.
    logger().error("Share service failed: %1", message);
    if (m_report)
        m_report(message);
}

// Puts data into a new private folder under the given name and returns the path. On failure it has
// already told the user, so callers just stop on nullopt and do not report again.
std::optional<QString> XdgSharingServiceProvider::writeTemporaryFile(const QByteArray &data, const QString &fileName)
{
    // A folder of its own keeps the proposed name free of clashes and of other users' reach.
    QTemporaryDir folder(QDir(Platform::privateTemporaryDirectory()).filePath(QStringLiteral("share-XXXXXX")));
    // The program given the path reads the file after this function has returned, so the folder
    // must not be removed together with this local object.
    folder.setAutoRemove(false);
    QString error;
    if (!folder.isValid()) {
        report(folder.errorString());
        return std::nullopt;
    }
    const QString path = folder.filePath(fileName);
    if (!writeFile(data, path, &error)) {
        report(error);
        return std::nullopt;
    }
    return path;
}

// The order of appending is the order of the result: copy, save, e-mail, open. Saving and opening
// handle one item and are left out for several, while copying is offered for any non-empty list.
QList<std::shared_ptr<SharingService>> XdgSharingServiceProvider::sharingServices(const QList<SharingItem> &items)
{
    QList<std::shared_ptr<SharingService>> services;
    if (items.isEmpty())
        return services;
    services.append(copyService());
    if (items.size() == 1) {
        if (auto save = saveService(items.first()))
            services.append(save);
    }
    if (auto mail = mailService(items))
        services.append(mail);
    if (items.size() == 1) {
        if (auto open = openService(items.first()))
            services.append(open);
    }
    return services;
}

std::shared_ptr<SharingService> XdgSharingServiceProvider::copyService()
{
    //% "Copy"
    return std::make_shared<BlockSharingService>(
        qtTrId("share.copy"), QIcon::fromTheme(QStringLiteral("edit-copy")), [this](const QList<SharingItem> &items) {
            // A handler set by the owner takes over completely; the pasteboard is then not touched
            // here.
            if (copyHandler()) {
                copyHandler()(items);
                return;
            }
            QList<PasteboardItem> objects;
            for (const SharingItem &item : items) {
                if (const QUrl *url = std::get_if<QUrl>(&item)) {
                    PasteboardItem object;
                    object.setString(url->toString(QUrl::FullyEncoded), url->isLocalFile()
                                                                            ? QStringLiteral("public.file-url")
                                                                            : QStringLiteral("public.url"));
                    objects.append(object);
                } else {
                    objects.append(std::get<PasteboardItem>(item));
                }
            }
            Pasteboard &pasteboard = Platform::shared().generalPasteboard();
            // Cleared before writing, since the other order would wipe what was just written.
            pasteboard.clearContents();
            pasteboard.writeObjects(objects);
        });
}

// Offered for a regular local file or for content that has a file form; folders and web links give
// null. What to write is settled here, and the items later passed to perform() are ignored.
std::shared_ptr<SharingService> XdgSharingServiceProvider::saveService(const SharingItem &item)
{
    QString proposedName;
    std::function<bool(const QString &, QString *)> write;
    if (isLocalFile(item)) {
        const QString source = std::get<QUrl>(item).toLocalFile();
        if (!QFileInfo(source).isFile())
            return nullptr;
        proposedName = QFileInfo(source).fileName();
        // Only the path is kept, so the file is read when the user saves, and a change made in
        // between is included.
        write = [source](const QString &to, QString *error) { return copyFile(source, to, error); };
    } else if (const PasteboardItem *content = std::get_if<PasteboardItem>(&item)) {
        const std::optional<QString> type = fileEntryType(*content);
        if (!type)
            return nullptr;
        // A PNG item is proposed as "Clipboard Item.png", where the first part depends on the
        // translation.
        proposedName = proposedBaseName() + u'.' + fileExtension(*type);
        // Content, unlike a file, is captured now: the service still saves it if the clipboard has
        // changed by the time it runs.
        const QByteArray data = content->data(*type).value_or(QByteArray());
        write = [data](const QString &to, QString *error) { return writeFile(data, to, error); };
    } else {
        return nullptr;
    }
    //% "Save as File…"
    return std::make_shared<BlockSharingService>(
        qtTrId("share.save-as-file"), QIcon::fromTheme(QStringLiteral("document-save-as")),
        [this, proposedName, write](const QList<SharingItem> &) {
            const QString path = m_chooseSaveLocation ? m_chooseSaveLocation(proposedName) : QString();
            // An empty path means that the user cancelled, which is not a failure and is not
            // reported.
            if (path.isEmpty())
                return;
            QString error;
            if (!write(path, &error))
                report(error);
        });
}

// Offered when xdg-email is installed and each item can travel by mail. One unfit item, such as a
// folder, rules out the whole action, so that no mail is offered that would silently lack a part.
std::shared_ptr<SharingService> XdgSharingServiceProvider::mailService(const QList<SharingItem> &items)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
    if (program.isEmpty())
        return nullptr;
    // Each item becomes a part of the body or an attachment; content without either form is not for e-mail.
    for (const SharingItem &item : items) {
        if (const PasteboardItem *content = std::get_if<PasteboardItem>(&item)) {
            if (!plainText(*content) && !fileEntryType(*content))
                return nullptr;
        } else if (isLocalFile(item) && !QFileInfo(std::get<QUrl>(item).toLocalFile()).isFile()) {
            return nullptr;
        }
    }
    //% "Send by E-mail"
    return std::make_shared<BlockSharingService>(
        qtTrId("share.send-by-email"), QIcon::fromTheme(QStringLiteral("mail-message-new")),
        [this, program](const QList<SharingItem> &items) {
            QStringList bodies;
            QStringList attachments;
            for (const SharingItem &item : items) {
                if (const QUrl *url = std::get_if<QUrl>(&item)) {
                    // A local file is attached, while another link goes into the text, where the
                    // recipient can follow it.
                    if (url->isLocalFile())
                        attachments.append(url->toLocalFile());
                    else
                        bodies.append(url->toString(QUrl::FullyEncoded));
                    continue;
                }
                const PasteboardItem &content = std::get<PasteboardItem>(item);
                const std::optional<QString> type = fileEntryType(content);
                const std::optional<QString> text = plainText(content);
                // Text goes into the body unless the item's preferred file form is a picture. With
                // HTML before plain text the plain text is used; with PNG before plain text the
                // picture is attached and the text left out.
                if (text && !(type && isImage(*type))) {
                    // The body is passed as a command-line argument, whose length the system
                    // limits, so longer text becomes a .txt attachment. The size is counted in
                    // UTF-8 bytes and not in characters: "é" counts as 2.
                    if (text->toUtf8().size() <= maximumMailBodySize) {
                        bodies.append(*text);
                        continue;
                    }
                    if (auto path = writeTemporaryFile(text->toUtf8(), proposedBaseName() + QStringLiteral(".txt")))
                        attachments.append(*path);
                    else
                        return;
                    continue;
                }
                if (!type)
                    continue;
                // The data can be dereferenced without a check because fileEntryType() returned
                // this type only after finding data for it.
                if (auto path =
                        writeTemporaryFile(*content.data(*type), proposedBaseName() + u'.' + fileExtension(*type)))
                    attachments.append(*path);
                else
                    return;
            }
            // Tells xdg-email that the arguments are UTF-8. A text, a link and one file give
            // "--utf8", "--body" with both joined by a line break, and "--attach" with the path.
            QStringList arguments = {QStringLiteral("--utf8")};
            if (!bodies.isEmpty())
                arguments << QStringLiteral("--body") << bodies.join(u'\n');
            for (const QString &path : std::as_const(attachments))
                arguments << QStringLiteral("--attach") << path;
            // Success means only that the program was started; whether a mail is sent is not known
            // here.
            if (!m_launch(program, arguments)) {
                //% "The e-mail program could not be started."
                report(qtTrId("share.email-failed"));
            }
        });
}

// Offered when a default application exists for the item's type. That type comes from the file's
// content, from the link's scheme, as in "x-scheme-handler/https", or from the content's file
// form. Folders give null.
std::shared_ptr<SharingService> XdgSharingServiceProvider::openService(const SharingItem &item)
{
    QString type;
    std::optional<QString> entryType;
    if (const QUrl *url = std::get_if<QUrl>(&item)) {
        if (url->isLocalFile()) {
            if (!QFileInfo(url->toLocalFile()).isFile())
                return nullptr;
            type = QMimeDatabase().mimeTypeForFile(url->toLocalFile()).name();
        } else if (!url->scheme().isEmpty()) {
            type = QStringLiteral("x-scheme-handler/") + url->scheme().toLower();
        }
    } else {
        // Kept apart from type, because the later write needs the clipboard's own type name to
        // fetch the data, while the lookup below needs the MIME name.
        entryType = fileEntryType(std::get<PasteboardItem>(item));
        if (entryType)
            type = mimeType(*entryType);
    }
    const std::optional<DesktopEntry> application = m_associations.defaultApplication(type);
    if (!application)
        return nullptr;
    // An entry without a name is shown by its id, so the menu item does not end in a blank.
    const QString name = application->name.isEmpty() ? application->id : application->name;
    //% "Open with %1"
    return std::make_shared<BlockSharingService>(
        qtTrId("share.open-with-%@").arg(name), QIcon::fromTheme(application->icon),
        [this, entryType](const QList<SharingItem> &items) {
            if (items.isEmpty())
                return;
            QUrl target;
            if (const QUrl *url = std::get_if<QUrl>(&items.first())) {
                target = *url;
            } else if (entryType) {
                const PasteboardItem &content = std::get<PasteboardItem>(items.first());
                // Other programs cannot be handed clipboard content directly, so it is written to
                // a file first and that file is opened.
                const std::optional<QString> path =
                    writeTemporaryFile(content.data(*entryType).value_or(QByteArray()),
                                       proposedBaseName() + u'.' + fileExtension(*entryType));
                if (!path)
                    return;
                target = QUrl::fromLocalFile(*path);
            }
            // The application found above only supplies title and icon. The workspace gets just
            // the address and picks the program itself.
            if (!Platform::shared().workspace().openURL(target)) {
                //% "The application could not be opened."
                report(qtTrId("share.open-failed"));
            }
        });
}
