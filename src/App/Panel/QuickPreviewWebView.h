#pragma once
// The preview of a web page: the page's text and layout without scripts or anything it would load besides
// itself. Only http and https pages are fetched, in the background, within a time and a size limit; redirects
// may lead to http and https only. A click inside never navigates.
#include "App/Panel/NonFirstResponderTextView.h"

#include <QPointer>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

class QuickPreviewWebView : public NonFirstResponderTextView
{
    Q_OBJECT
public:
    static constexpr int timeoutMilliseconds = 60 * 1000;
    static constexpr qint64 maximumPageSize = 4 * 1024 * 1024;

    explicit QuickPreviewWebView(QWidget *parent = nullptr);
    ~QuickPreviewWebView() override;

    // Any other scheme, a file address included, loads nothing and leaves the view empty.
    void load(const QUrl &url);
    QUrl url() const { return m_url; }

Q_SIGNALS:
    // The page's text is shown, or the load ended without one.
    void loadFinished(bool shown);

private:
    void finish(QNetworkReply *reply);

    QUrl m_url;
    QNetworkAccessManager *m_network = nullptr;
    QPointer<QNetworkReply> m_reply;
    QByteArray m_body;
    quint64 m_generation = 0;
};
