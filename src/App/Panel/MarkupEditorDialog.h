#pragma once
// A small image editor for marking up an item's image: pen, rectangle, ellipse, text and crop on the image
// fitted to the window, with undo, Done and Cancel. Done hands back the edited image encoded in the item's own
// image type (JPEG for JPEG items, otherwise PNG).
#include <QDialog>
#include <QImage>
#include <QList>

class MarkupCanvas;
class QActionGroup;

class MarkupEditorDialog : public QDialog
{
    Q_OBJECT
public:
    enum class Tool
    {
        pen,
        rectangle,
        ellipse,
        text,
        crop,
    };

    // asJPEG: the result is JPEG bytes (type "public.jpeg"), else PNG ("public.png").
    MarkupEditorDialog(const QImage &image, bool asJPEG, QWidget *parent = nullptr);

    Tool tool() const { return m_tool; }
    void setTool(Tool tool);
    QImage image() const { return m_image; }
    bool canUndo() const { return !m_undoImages.isEmpty(); }
    void undo();

    // The edits the canvas makes from pointer drags, in image coordinates.
    void drawPath(const QList<QPointF> &points);
    void drawShape(Tool shape, const QRectF &rect);
    void drawText(const QPointF &at, const QString &text);
    void crop(const QRectF &rect);

    // The edited image in the item's type, and that type's identifier.
    QByteArray resultData() const;
    QString resultType() const;

    QColor markupColor() const { return m_color; }
    // The stroke width in image pixels, so marks look alike on large and small images.
    qreal strokeWidth() const;

Q_SIGNALS:
    // Done: the edited bytes and their type. Not sent on Cancel.
    void imageEdited(const QByteArray &data, const QString &type);

private:
    void commit(const QImage &image);
    void updateUndo();

    QImage m_image;
    QList<QImage> m_undoImages;
    bool m_asJPEG;
    Tool m_tool = Tool::pen;
    QColor m_color{0xff, 0x3b, 0x30};
    MarkupCanvas *m_canvas;
    QActionGroup *m_tools;
    QAction *m_undoAction;
};
