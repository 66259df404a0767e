#pragma once
// The share services: what can be done with a link, a file or pasteboard content outside the program (copy it,
// save it as a file, send it by e-mail, open it in its default application). The provider lists the services
// that accept a list of items; each has a menu title and an image and performs itself on those items.

#include "Platform/Pasteboard.h"

#include <QIcon>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <variant>

// One thing to share: a link or a file's address, or pasteboard content with its types.
using SharingItem = std::variant<QUrl, PasteboardItem>;

class SharingService
{
public:
    virtual ~SharingService() = default;
    virtual QString menuItemTitle() const = 0;
    virtual QIcon image() const = 0;
    // Failures are the service's to tell the user; nothing is answered.
    virtual void perform(const QList<SharingItem> &items) = 0;
};

class SharingServiceProvider : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // The services that accept every one of the items, in menu order; none for an empty list.
    virtual QList<std::shared_ptr<SharingService>> sharingServices(const QList<SharingItem> &items) = 0;

    // The program's own clipboard writer for the Copy service, so that its write is known as the program's and
    // not captured. Without one, Copy writes the general pasteboard directly.
    using CopyHandler = std::function<void(const QList<SharingItem> &items)>;
    void setCopyHandler(CopyHandler handler) { m_copyHandler = std::move(handler); }
    const CopyHandler &copyHandler() const { return m_copyHandler; }

private:
    CopyHandler m_copyHandler;
};
