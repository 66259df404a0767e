#pragma once
// A text document that never loads a resource: images, style sheets and anything else an HTML text points at,
// whether a file, a Qt resource or a network address, stay unread. Clipboard HTML is outside input.
#include <QTextDocument>

class HtmlTextDocument : public QTextDocument
{
    Q_OBJECT

public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int type, const QUrl &name) override;
};
