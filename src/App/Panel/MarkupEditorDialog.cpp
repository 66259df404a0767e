/*
 * Edits an image by painting on full-size copies of it. The canvas shows the dialog's current
 * image scaled to fit, gathers a drag in image coordinates and previews it; on release it calls
 * the dialog's matching edit method. Those methods paint on a copy and hand it to commit, which
 * keeps the previous image for undo and repaints the canvas. Done encodes the current image and
 * emits it before the dialog closes.
 */
#include "App/Panel/MarkupEditorDialog.h"

#include "TavrelinKit/CommonPasteboardType.h"
#include "UtilityKit/ImageUtilities.h"

#include <QActionGroup>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolBar>
#include <QVBoxLayout>

// Shows the image fitted to its area and turns pointer drags into the dialog's edits.
class MarkupCanvas : public QWidget
{
public:
    explicit MarkupCanvas(MarkupEditorDialog *dialog) : QWidget(dialog), m_dialog(dialog)
    {
        setObjectName(QStringLiteral("canvas"));
        setMinimumSize(240, 180);
        setMouseTracking(false);
    }

    // Where the image is drawn inside the canvas.
    QRectF imageRect() const
    {
        const QSizeF imageSize = m_dialog->image().size();
        if (imageSize.isEmpty())
            return {};
        // A 1600 by 900 image in an 800 by 600 canvas is shown at 800 by 450, starting 75 down.
        // The aspect ratio is kept, so comparing the widths is enough to detect enlargement.
        QSizeF fitted = imageSize.scaled(QSizeF(size()), Qt::KeepAspectRatio);
        if (fitted.width() > imageSize.width())
            fitted = imageSize; // small images are not blown up
        return QRectF(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    }
    // Undoes the fitting: with 1600 by 900 shown at 800 by 450 from (0, 75), the scale is 2 and
    // canvas point (10, 85) becomes (20, 20). Points beside the image are not clamped, so results
    // can be negative or past its edge; crop trims them itself.
    QPointF toImage(const QPointF &point) const
    {
        const QRectF shown = imageRect();
        if (shown.isEmpty())
            return {};
        const qreal scale = m_dialog->image().width() / shown.width();
        return (point - shown.topLeft()) * scale;
    }
    QPointF toCanvas(const QPointF &point) const
    {
        const QRectF shown = imageRect();
        if (shown.isEmpty() || m_dialog->image().width() == 0)
            return {};
        return shown.topLeft() + point * (shown.width() / m_dialog->image().width());
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0x2a, 0x2a, 0x2a));
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(imageRect(), m_dialog->image());
        if (!m_dragging)
            return;
        // The stroke width is in image pixels, so the preview scales it down with the image: 8
        // pixels on a 1600 wide image shown at 800 are drawn 4 wide. The qMax keeps a null image
        // from dividing by zero.
        const qreal scale = imageRect().width() / qMax(1, m_dialog->image().width());
        QPen pen(m_dialog->markupColor(), qMax<qreal>(1, m_dialog->strokeWidth() * scale));
        painter.setRenderHint(QPainter::Antialiasing);
        // While m_dragging is set the list holds at least the press point, so first() and last()
        // are valid. Normalizing lets a drag go up or left.
        const QRectF dragged = QRectF(toCanvas(m_points.first()), toCanvas(m_points.last())).normalized();
        switch (m_dialog->tool()) {
        case MarkupEditorDialog::Tool::pen: {
            painter.setPen(pen);
            QPainterPath path(toCanvas(m_points.first()));
            for (const QPointF &point : m_points)
                path.lineTo(toCanvas(point));
            painter.drawPath(path);
            break;
        }
        case MarkupEditorDialog::Tool::rectangle:
            painter.setPen(pen);
            painter.drawRect(dragged);
            break;
        case MarkupEditorDialog::Tool::ellipse:
            painter.setPen(pen);
            painter.drawEllipse(dragged);
            break;
        case MarkupEditorDialog::Tool::crop:
            painter.setPen(QPen(Qt::white, 1, Qt::DashLine));
            painter.setBrush(QColor(255, 255, 255, 40));
            painter.drawRect(dragged);
            break;
        case MarkupEditorDialog::Tool::text:
            break;
        }
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        const QPointF at = toImage(event->position());
        // Text is placed on the press, not by a drag. Returning before m_dragging is set makes the
        // later move and release do nothing. A cancelled or empty prompt leaves the image and the
        // undo list alone.
        if (m_dialog->tool() == MarkupEditorDialog::Tool::text) {
            //% "Text"
            const QString title = qtTrId("markup.tool.text");
            //% "Text to place on the image:"
            const QString label = qtTrId("markup.text-prompt");
            bool ok = false;
            const QString text = QInputDialog::getText(this, title, label, QLineEdit::Normal, QString(), &ok);
            if (ok && !text.isEmpty())
                m_dialog->drawText(at, text);
            return;
        }
        m_dragging = true;
        m_points = {at};
        update();
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (!m_dragging)
            return;
        m_points.append(toImage(event->position()));
        update();
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Releasing another button during a drag does not end it; only the left button commits the
        // edit.
        if (!m_dragging || event->button() != Qt::LeftButton)
            return;
        m_dragging = false;
        m_points.append(toImage(event->position()));
        const QRectF dragged = QRectF(m_points.first(), m_points.last()).normalized();
        switch (m_dialog->tool()) {
        case MarkupEditorDialog::Tool::pen:
            m_dialog->drawPath(m_points);
            break;
        case MarkupEditorDialog::Tool::rectangle:
        case MarkupEditorDialog::Tool::ellipse:
            m_dialog->drawShape(m_dialog->tool(), dragged);
            break;
        case MarkupEditorDialog::Tool::crop:
            m_dialog->crop(dragged);
            break;
        case MarkupEditorDialog::Tool::text:
            break;
        }
        m_points.clear();
        update();
    }

private:
    MarkupEditorDialog *m_dialog;
    bool m_dragging = false;
    // The current drag in image coordinates, press point first. Kept this way, the points can go
    // to the dialog unchanged and the preview still fits if the canvas is resized.
    QList<QPointF> m_points;
};

// The image is converted up front because QPainter cannot paint on some formats, such as indexed
// ones; this one can be painted on and keeps transparency.
MarkupEditorDialog::MarkupEditorDialog(const QImage &image, bool asJPEG, QWidget *parent)
    : QDialog(parent), m_image(image.convertToFormat(QImage::Format_ARGB32_Premultiplied)), m_asJPEG(asJPEG),
      m_canvas(nullptr), m_tools(new QActionGroup(this)), m_undoAction(nullptr)
{
    setObjectName(QStringLiteral("markup-editor"));
    //% "Markup"
    setWindowTitle(qtTrId("markup.title"));

    auto *toolbar = new QToolBar(this);
    toolbar->setObjectName(QStringLiteral("tools"));
    toolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    struct ToolItem
    {
        Tool tool;
        const char *name;
        QString title;
    };
    // The order must match the Tool enum, since setTool uses the enum value as an index into the
    // group's actions: crop is 4 and must be the fifth entry.
    const QList<ToolItem> tools = {
        //% "Pen"
        {Tool::pen, "pen", qtTrId("markup.tool.pen")},
        //% "Rectangle"
        {Tool::rectangle, "rectangle", qtTrId("markup.tool.rectangle")},
        //% "Ellipse"
        {Tool::ellipse, "ellipse", qtTrId("markup.tool.ellipse")},
        {Tool::text, "text", qtTrId("markup.tool.text")},
        //% "Crop"
        {Tool::crop, "crop", qtTrId("markup.tool.crop")},
    };
    for (const ToolItem &item : tools) {
        QAction *action = toolbar->addAction(item.title);
        action->setObjectName(QString::fromLatin1(item.name));
        action->setCheckable(true);
        action->setChecked(item.tool == m_tool);
        m_tools->addAction(action);
        const Tool tool = item.tool;
        // triggered comes from the user's activation and not from setChecked, so setTool can check
        // the action without calling itself again.
        connect(action, &QAction::triggered, this, [this, tool] { setTool(tool); });
    }
    toolbar->addSeparator();
    //% "Undo"
    m_undoAction = toolbar->addAction(qtTrId("markup.undo"));
    m_undoAction->setObjectName(QStringLiteral("undo"));
    m_undoAction->setShortcut(QKeySequence::Undo);
    connect(m_undoAction, &QAction::triggered, this, &MarkupEditorDialog::undo);

    m_canvas = new MarkupCanvas(this);

    auto *buttons = new QDialogButtonBox(this);
    //% "Done"
    QPushButton *done = buttons->addButton(qtTrId("markup.done"), QDialogButtonBox::AcceptRole);
    done->setObjectName(QStringLiteral("done"));
    done->setDefault(true);
    //% "Cancel"
    QPushButton *cancel = buttons->addButton(qtTrId("common.cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        Q_EMIT imageEdited(resultData(), resultType());
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(toolbar);
    layout->addWidget(m_canvas, 1);
    layout->addWidget(buttons);

    // The image fitted into a window of at most 900 by 700 points, on a smaller screen its available area.
    const QSize canvasSize = m_image.size().scaled(QSize(900, 640), Qt::KeepAspectRatio).boundedTo(m_image.size());
    const int toolsWidth = toolbar->sizeHint().width() + 16;
    // The canvas size plus room for margins and controls, with lower limits. A 1600 by 900 image
    // fits as 900 by 506 and gives a window of 916 by 616, or wider if the tools need it. A 100 by
    // 50 image is not enlarged, so the minimums decide.
    resize(qMax(qMax(420, toolsWidth), canvasSize.width() + 16), qMax(320, canvasSize.height() + 110));
    updateUndo();
}

// Serves both the toolbar and direct callers. The action group is exclusive, so checking one tool
// unchecks the previous one.
void MarkupEditorDialog::setTool(Tool tool)
{
    m_tool = tool;
    const QList<QAction *> actions = m_tools->actions();
    if (int(tool) < actions.size())
        actions.at(int(tool))->setChecked(true);
}

qreal MarkupEditorDialog::strokeWidth() const
{
    // One 200th of the longer side, at least 2: 20 for 4000 by 3000, 2 for 300 by 200. It follows
    // the current image, so strokes made after a crop can be thinner.
    return qMax<qreal>(2, qMax(m_image.width(), m_image.height()) / 200.0);
}

// The drawing methods and crop all change the image through here, so one call is one undo step.
// The old image must be stored before it is replaced. Whole images are kept, with no limit on
// their number.
void MarkupEditorDialog::commit(const QImage &image)
{
    m_undoImages.append(m_image);
    m_image = image;
    updateUndo();
    m_canvas->update();
}

void MarkupEditorDialog::updateUndo()
{
    m_undoAction->setEnabled(canUndo());
}

void MarkupEditorDialog::undo()
{
    if (m_undoImages.isEmpty())
        return;
    // The image that was undone is not kept, so there is no redo.
    m_image = m_undoImages.takeLast();
    updateUndo();
    m_canvas->update();
}

void MarkupEditorDialog::drawPath(const QList<QPointF> &points)
{
    if (points.isEmpty())
        return;
    // QImage shares its pixels until written to; painting on the copy detaches it and leaves
    // m_image intact for the undo list.
    QImage edited = m_image;
    QPainter painter(&edited);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(m_color, strokeWidth(), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath path(points.first());
    for (const QPointF &point : points)
        path.lineTo(point);
    // The canvas passes at least two points, press and release; a single point can only come from
    // another caller.
    if (points.size() == 1)
        painter.drawPoint(points.first());
    else
        painter.drawPath(path);
    // Painting ends before commit, so no painter is active on the image when it is copied.
    painter.end();
    commit(edited);
}

void MarkupEditorDialog::drawShape(Tool shape, const QRectF &rect)
{
    // Both sides must be under 1 to be refused: a plain click adds no undo step, while a flat 50
    // by 0 drag is still drawn as a line.
    if (rect.width() < 1 && rect.height() < 1)
        return;
    QImage edited = m_image;
    QPainter painter(&edited);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(m_color, strokeWidth()));
    if (shape == Tool::ellipse)
        painter.drawEllipse(rect);
    else
        painter.drawRect(rect);
    painter.end();
    commit(edited);
}

// The point is the left end of the text's baseline, so the letters stand above the place clicked.
// Their size is eight strokes: 64 pixels on an image 1600 wide.
void MarkupEditorDialog::drawText(const QPointF &at, const QString &text)
{
    QImage edited = m_image;
    QPainter painter(&edited);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font = painter.font();
    font.setPixelSize(qMax(12, int(strokeWidth() * 8)));
    painter.setFont(font);
    painter.setPen(m_color);
    painter.drawText(at, text);
    painter.end();
    commit(edited);
}

void MarkupEditorDialog::crop(const QRectF &rect)
{
    // Rounds outwards to whole pixels, then trims to the image: a drag from (-5.5, 10.25) to
    // (100.5, 50) on a 1600 by 900 image keeps 101 by 40 pixels from (0, 10). A drag wholly
    // outside leaves an empty area and is dropped below.
    const QRect area = rect.toAlignedRect().intersected(m_image.rect());
    if (area.width() < 2 || area.height() < 2)
        return;
    commit(m_image.copy(area));
}

// Encodes the image as it is now, without changing it, so it can be called at any time. If the
// encoder gives no value the result is an empty array.
QByteArray MarkupEditorDialog::resultData() const
{
    if (m_asJPEG) {
        // JPEG has no transparency: what was see-through becomes white, as in the item's own JPEG.
        QImage flat(m_image.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter painter(&flat);
        painter.drawImage(0, 0, m_image);
        painter.end();
        return jpegData(flat).value_or(QByteArray());
    }
    return pngData(m_image).value_or(QByteArray());
}

QString MarkupEditorDialog::resultType() const
{
    // Depends on the same flag as resultData, set once in the constructor, so bytes and type
    // agree.
    return m_asJPEG ? CommonPasteboardType::jpeg : CommonPasteboardType::png;
}
