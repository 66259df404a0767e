#pragma once
#include "TavrelinKit/ObjectID.h"
// The content of the quick preview: the one view that suits a stored item (a web page for a link, the file
// itself, the pages of a PDF, an image, a colour swatch, rich or plain text), the preview's size worked out from
// that content and the screen, and a hover bar with Share and Copy.
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

class NonFirstResponderPDFView;
class NonFirstResponderTextView;
class PasteItem;
class PasteItemViewModel;
#include <QMenu>
class QPropertyAnimation;
class QToolButton;
class QuickPreviewImageView;
class QuickPreviewItemView;
class QuickPreviewWebView;

class QuickPreviewController : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(double toolbarBottom READ toolbarBottom WRITE setToolbarBottom)
public:
    static constexpr double DefaultWidth = 600.0;
    static constexpr double DefaultHeight = 400.0;
    static constexpr double toolbarHeight = 40.0;
    static constexpr double toolbarShown = 0.0;
    static constexpr double toolbarHidden = -40.0;

    explicit QuickPreviewController(QWidget *parent = nullptr);
    ~QuickPreviewController() override;

    // The preview's size for content of the natural size on a screen with that visible frame: at most half the
    // frame's width and 80 % of its height (aspect kept), at least 600 x 400 where a dimension is not limited.
    static QSizeF contentSize(QSizeF naturalSize, QRectF visibleFrame);

    // The screen the sizes follow: its visible frame and device pixel ratio.
    void setScreenMetrics(QRectF visibleFrame, double devicePixelRatio);

    // Builds the view for the item's content and answers the preview's size.
    QSizeF showPreview(PasteItem *item);
    QSizeF contentSize(QSizeF naturalSize) const { return contentSize(naturalSize, m_visibleFrame); }
    void clearPreview();

    // Pops up the share menu for the item at the sender.
    void share(QWidget *sender);
    // Asks the item list to copy the item.
    void copyItem();

    PasteItem *pasteItem() const { return m_pasteItem; }
    QPointer<PasteItemViewModel> pasteItemViewModel;

    NonFirstResponderTextView *textView() const { return m_textView; }
    QuickPreviewImageView *imageView() const { return m_imageView; }
    QuickPreviewWebView *webView() const { return m_webView; }
    QuickPreviewItemView *quickLookView() const { return m_quickLookView; }
    NonFirstResponderPDFView *pdfView() const { return m_pdfView; }
    QWidget *toolbarContainer() const { return m_toolbar; }
    QToolButton *shareButton() const { return m_shareButton; }
    QToolButton *copyButton() const { return m_copyButton; }
    QMenu *shareMenu() const { return m_shareMenu; }

    double toolbarBottom() const { return m_toolbarBottom; }
    void setToolbarBottom(double bottom);
    // Whether the hover bar follows the pointer: every preview but that of a file.
    bool hasHoverToolbar() const;

Q_SIGNALS:
    // The content of the current preview has been painted (for an image, the decoded image).
    void contentPainted();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    NonFirstResponderTextView *makeTextView();
    QSizeF makeImageView(const QByteArray &data, QSize pixelSize);
    // The image view for a stored image whose header was read from the start of the stored bytes: the
    // thumbnail stands in at once, the whole bytes are read and decoded on a task context.
    QSizeF makeStoredImageView(PasteItem *item, const ObjectID &itemData, int entry, QSize pixelSize);
    void makeWebView();
    void makePDFView();
    void makeQuickLookView();
    void insertContentView(QWidget *view);
    void showFilePreview(PasteItem *item);
    void showText(const QString &text);
    void slideToolbar(double bottom);
    void layoutToolbar();
    void watchFirstPaint(QWidget *view);

    QRectF m_visibleFrame;
    double m_devicePixelRatio = 1.0;
    PasteItem *m_pasteItem = nullptr;
    NonFirstResponderTextView *m_textView = nullptr;
    QuickPreviewImageView *m_imageView = nullptr;
    QuickPreviewWebView *m_webView = nullptr;
    QuickPreviewItemView *m_quickLookView = nullptr;
    NonFirstResponderPDFView *m_pdfView = nullptr;
    QWidget *m_toolbar = nullptr;
    QToolButton *m_shareButton = nullptr;
    QToolButton *m_copyButton = nullptr;
    QPointer<QMenu> m_shareMenu;
    QPropertyAnimation *m_toolbarAnimation = nullptr;
    double m_toolbarBottom = toolbarHidden;
    QPointer<QWidget> m_paintWatched;
};
