/*
 * Draws one pasteboard item per list row as a rounded card and runs the line edit that retitles it
 * in place. For each paint the row's fields pass through configure() into a Content, the colours
 * are settled, the card, border and time are drawn, and paintBody() draws the rest under the
 * card's clip. Rich text is kept as laid-out documents in a cache that const paint calls fill. The
 * title edit is tied to an object ID rather than a row, and paint(), the geometry update and the
 * closing of the edit share that state.
 */
#include "App/Panel/ItemBaseCell.h"

#include "App/Panel/AttributedString+Panel.h"
#include "App/Panel/TimeUtility.h"
#include "TavrelinKit/AttributedString+Html.h"
#include "TavrelinKit/CommonPasteboardType.h"
#include "UtilityKit/ColorContrast.h"

#include "App/Panel/QuickInsertLabelPainter.h"
#include <QAbstractItemView>
#include <QAbstractTextDocumentLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeDatabase>
#include <QMouseEvent>

#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <cmath>

namespace {

constexpr double kLightThreshold = 0.5;
// The rich texts kept laid out: a few screens of cells.
constexpr int kRichTextCacheSize = 200;
// An isolate keeps a joined paragraph in its own direction; it needs no characters of its own to show.
constexpr QChar kFirstStrongIsolate(0x2068);
constexpr QChar kPopDirectionalIsolate(0x2069);

QColor lightGray()
{
    return QColor(170, 170, 170);
}

Qt::LayoutDirection directionOf(const QString &paragraph)
{
    return paragraph.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
}

// Lays out a single, already cut line again without wrapping. The direction comes from the
// paragraph, because a fragment that begins with a word of the other script would otherwise be
// ordered by its own first letters.
void drawLine(QPainter *painter, const QPointF &at, int width, const ItemBaseCell::TextLine &line, const QFont &font)
{
    QTextLayout layout(line.text, font);
    QTextOption option(Qt::AlignLeft);
    option.setTextDirection(line.direction);
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine textLine = layout.createLine();
    if (textLine.isValid())
        textLine.setLineWidth(width);
    layout.endLayout();
    layout.draw(painter, at);
}

} // namespace

ItemBaseCell::ItemBaseCell(QObject *parent) : QStyledItemDelegate(parent)
{
    m_richTexts.setMaxCost(kRichTextCacheSize);
}

ItemBaseCell::~ItemBaseCell()
{
    // The editor is a child of the view's viewport, not of this delegate, so it would outlive the
    // delegate if it were not scheduled for deletion here. If the viewport went first, the
    // QPointer is already null.
    if (m_titleEditor)
        m_titleEditor->deleteLater();
}

ItemBaseCell::Content ItemBaseCell::configure(const PasteItemFields &, const QPalette &) const
{
    return {};
}

QSize ItemBaseCell::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return m_itemSize;
}

bool ItemBaseCell::isDarkAppearance(const QPalette &palette)
{
    return !isLight(palette.color(QPalette::Window), kLightThreshold);
}

QColor ItemBaseCell::itemContentBackgroundColor(const QPalette &palette)
{
    const QColor base = palette.color(QPalette::Base);
    const QColor window = palette.color(QPalette::Window);
    // A base no lighter than the window is raised by 15 percent: a grey of 40 becomes about 46.
    return base.lightness() > window.lightness() ? base : base.lighter(115);
}

// Chooses text for a card filled with the item's own colour. A dark colour gets white; a light one
// on a dark panel gets black, since that palette's text is meant for dark surfaces; a light one on
// a light panel keeps the palette's text.
ItemBaseCell::Colors ItemBaseCell::colors(const QColor &itemColor, bool darkAppearance, const QPalette &palette)
{
    Colors set{itemColor, palette.color(QPalette::Text), palette.color(QPalette::PlaceholderText)};
    if (!isLight(itemColor, kLightThreshold)) {
        set.text = Qt::white;
        set.secondaryText = lightGray();
    } else if (darkAppearance) {
        set.text = Qt::black;
        set.secondaryText = lightGray();
    }
    return set;
}

ItemBaseCell::Colors ItemBaseCell::colors(const AttributedString &adaptedText, bool darkAppearance,
                                          const QPalette &palette)
{
    Colors set{itemContentBackgroundColor(palette), palette.color(QPalette::Text),
               palette.color(QPalette::PlaceholderText)};
    if (darkAppearance && !hasLightForeground(adaptedText)) {
        set.text = Qt::black;
        set.secondaryText = lightGray();
    }
    // A background found in the text becomes the whole card's colour, and its lightness can then
    // replace the text colours chosen above. Without one the card keeps its standard colour.
    const std::optional<QColor> background = firstBackgroundColor(adaptedText);
    if (!background)
        return set;
    set.background = *background;
    if (!isLight(*background, kLightThreshold)) {
        set.text = Qt::white;
        set.secondaryText = lightGray();
    } else if (darkAppearance) {
        set.text = Qt::black;
        set.secondaryText = lightGray();
    }
    return set;
}

// Wraps paragraph by paragraph until maximumLines is reached. With a wide cell and maximumLines 2,
// "a\nb\nc" gives "a" and then "b c": the second line is the last allowed and more follows, so c
// is joined to it instead of being dropped. Empty text, or a width or limit of zero or less, gives
// no lines.
QList<ItemBaseCell::TextLine> ItemBaseCell::textLines(const QString &text, const QFont &font, int width,
                                                      int maximumLines)
{
    QList<TextLine> lines;
    if (text.isEmpty() || width <= 0 || maximumLines <= 0)
        return lines;
    // These breaks become one character so that a single split finds the paragraphs; "\r\n" would
    // otherwise leave a carriage return at the end of each one.
    QString normalized = text;
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normalized.replace(QChar::LineSeparator, QLatin1Char('\n'));
    normalized.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    const QStringList paragraphs = normalized.split(QLatin1Char('\n'));
    const QFontMetrics metrics(font);

    for (qsizetype p = 0; p < paragraphs.size() && lines.size() < maximumLines; ++p) {
        const QString &paragraph = paragraphs.at(p);
        const Qt::LayoutDirection direction = directionOf(paragraph);
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setTextDirection(direction);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        QList<std::pair<int, int>> ranges;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            ranges.append({line.textStart(), line.textLength()});
        }
        layout.endLayout();
        // A paragraph for which the layout made no line still counts as one empty line, so blank
        // lines between paragraphs keep their place.
        if (ranges.isEmpty())
            ranges.append({0, 0});

        for (qsizetype r = 0; r < ranges.size() && lines.size() < maximumLines; ++r) {
            const auto [start, length] = ranges.at(r);
            const bool lastAllowed = lines.size() == maximumLines - 1;
            // True when another wrapped line or another paragraph is left, even an empty one; only
            // then does the last allowed line need joining and eliding.
            const bool moreFollows = r < ranges.size() - 1 || p < paragraphs.size() - 1;
            if (!lastAllowed || !moreFollows) {
                lines.append({paragraph.mid(start, length), direction});
                continue;
            }
            // The last line takes the rest of the text: the rest of this paragraph, then every later one as an
            // isolate of its own, so neither reorders the other.
            QString rest = paragraph.mid(start).trimmed();
            // Gathering stops once the joined text reaches four characters per pixel of width,
            // 1120 for a width of 280, so the later paragraphs of a very long text are not all
            // collected just to be elided.
            for (qsizetype q = p + 1; q < paragraphs.size() && rest.size() < 4 * width; ++q) {
                const QString next = paragraphs.at(q).trimmed();
                if (next.isEmpty())
                    continue;
                if (!rest.isEmpty())
                    rest += QLatin1Char(' ');
                rest += kFirstStrongIsolate + next + kPopDirectionalIsolate;
            }
            QString shown = metrics.elidedText(rest, Qt::ElideRight, width);
            // Cutting inside an isolate leaves it open: close it, so the ellipsis stays outside.
            if (shown.count(kFirstStrongIsolate) > shown.count(kPopDirectionalIsolate))
                shown += kPopDirectionalIsolate;
            lines.append({shown, direction});
        }
    }
    // Trailing empty lines show nothing.
    while (!lines.isEmpty() && lines.last().text.trimmed().isEmpty())
        lines.removeLast();
    return lines;
}

// Tries the MIME types of the uniform type in turn and stops at the first that has a theme icon,
// specific or generic. An empty type gives a null pixmap.
QPixmap ItemBaseCell::draggingImage(const QString &baseUniformType, int size)
{
    if (baseUniformType.isEmpty())
        return QPixmap();
    QIcon icon;
    static const QMimeDatabase mimeDatabase;
    for (const QString &mimeType : CommonPasteboardType::mimeTypesForUTI(baseUniformType)) {
        const QMimeType type = mimeDatabase.mimeTypeForName(mimeType);
        if (!type.isValid())
            continue;
        icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
        if (!icon.isNull())
            break;
    }
    if (icon.isNull()) {
        // Text is the answer when no test matches. The first match wins, so fileURL is asked
        // before url: a file URL type is also a kind of URL and would get the link icon.
        QString fallback = QStringLiteral(":/icons/DragText.svg");
        if (CommonPasteboardType::isTypeConformsTo(baseUniformType, CommonPasteboardType::image))
            fallback = QStringLiteral(":/icons/DragImage.svg");
        else if (CommonPasteboardType::isTypeConformsTo(baseUniformType, CommonPasteboardType::fileURL))
            fallback = QStringLiteral(":/icons/DragFile.svg");
        else if (CommonPasteboardType::isTypeConformsTo(baseUniformType, CommonPasteboardType::url))
            fallback = QStringLiteral(":/icons/DragLink.svg");
        icon = QIcon(fallback);
    }
    return icon.pixmap(size, size);
}

QFont ItemBaseCell::titleFont(const QFont &base)
{
    QFont font = base;
    font.setBold(true);
    return font;
}

QFont ItemBaseCell::timeFont(const QFont &base)
{
    QFont font = base;
    // Takes 1.5 points off but stops at 7: a base of 10 gives 8.5, a base of 8 gives 7 rather than
    // 6.5.
    font.setPointSizeF(qMax(7.0, base.pointSizeF() - 1.5));
    return font;
}

QFont ItemBaseCell::textFont(const Content &content, const QFont &base)
{
    if (content.textPointSize <= 0)
        return base;
    QFont font = base;
    font.setPointSizeF(content.textPointSize);
    return font;
}

QColor ItemBaseCell::textColor(const Content &content, const Colors &colors)
{
    return content.textColor.isValid() ? content.textColor : colors.text;
}

QRect ItemBaseCell::timeLabelRect(const QRect &contentRect, const QString &timeLabel, const QFont &font)
{
    const QFontMetrics metrics(timeFont(font));
    const int width = timeLabel.isEmpty() ? 0 : metrics.horizontalAdvance(timeLabel);
    // The left edge moves with the label's width while the gap on the right stays fixed. In a card
    // 320 wide at x 0, right() is 319, so a label 30 wide starts at 269.
    return QRect(contentRect.right() - 20 - width, contentRect.top() + 10, width, metrics.height());
}

QRect ItemBaseCell::titleRect(const QRect &contentRect, const QStyleOptionViewItem &option) const
{
    const QFontMetrics metrics(titleFont(option.font));
    return QRect(contentRect.left() + 20, contentRect.top() + 10, contentRect.width() - 40, metrics.height());
}

QRect ItemBaseCell::titleLine(const QRect &contentRect, int left, const QStyleOptionViewItem &option)
{
    const QFontMetrics metrics(titleFont(option.font));
    // Room is kept for "00:00" whatever label the item shows, so the end of this line does not
    // shift with the label.
    const QRect time = timeLabelRect(contentRect, QStringLiteral("00:00"), option.font);
    return QRect(left, contentRect.top() + 10, time.left() - 20 - left, metrics.height());
}

QRect ItemBaseCell::paintTitleLine(QPainter *painter, const QRect &contentRect, const Content &content,
                                   const QStyleOptionViewItem &option, const Colors &colors) const
{
    // Starts from the virtual titleRect(), the same rectangle the editor is placed over, so a
    // style that overrides it moves both together.
    QRect title = titleRect(contentRect, option);
    if (!content.timeLabel.isEmpty())
        title.setRight(timeLabelRect(contentRect, content.timeLabel, option.font).left() - 20);
    if (content.hasTitle)
        paintTitle(painter, title, content.title, titleFont(option.font), colors.text);
    return title;
}

bool ItemBaseCell::paintThumbnailOrPlaceholder(QPainter *painter, const QRect &contentRect, const Content &content,
                                               const QStyleOptionViewItem &option, const Colors &colors)
{
    if (!content.thumbnail.isNull()) {
        paintThumbnail(painter, contentRect.adjusted(20, 20, -20, -20), content.thumbnail, content.hasTitle);
        return true;
    }
    if (content.placeholder) {
        paintPlaceholder(painter, contentRect, option.font, colors.secondaryText);
        return true;
    }
    return false;
}

// Takes the first kind that fits and ignores the rest: colour, rich text, thumbnail, link, plain
// text, placeholder. An item flagged as rich text does not fall back to its plain text while
// decoding is pending, and one that fits no kind keeps just its card, title and time.
ItemBaseCell::Content ItemBaseCell::configureContent(const PasteItemFields &item, const QPalette &palette,
                                                     bool showsLinks) const
{
    Content content;
    content.title = item.title;
    content.hasTitle = !item.title.isEmpty();
    content.icon = item.appIcon;
    if (item.timestamp.isValid())
        content.timeLabel = TimeUtility::shared().timeString(item.timestamp);
    const bool dark = isDarkAppearance(palette);
    if (item.color) {
        content.colors = colors(*item.color, dark, palette);
        // The colour's code, in the grey that stands out from the colour.
        if (!item.text.isNull()) {
            // A code stored as ff8800 or #ff8800 is shown as #FF8800 either way.
            content.text = item.text.startsWith(u'#') ? item.text.toUpper() : u'#' + item.text.toUpper();
            content.textColor = contrastingGray(*item.color);
            content.textPointSize = 15;
        }
    } else if (item.hasRichText) {
        // Until the text is decoded the cell shows its card and time.
        if (item.richText) {
            content.richText = richText(item.richText, dark);
            // The colours are read from the adapted text, so richText() has to run first.
            content.colors = colors(content.richText->adapted, dark, palette);
        }
    } else if (item.hasThumbnail) {
        content.thumbnail = item.thumbnail;
    } else if (showsLinks && !item.linkText.isEmpty()) {
        content.title = item.title;
        content.text = item.linkText;
    } else if (!item.text.isNull()) {
        content.text = item.text;
    } else if (item.hasNoContent) {
        content.placeholder = true;
    }
    return content;
}

std::shared_ptr<ItemBaseCell::RichText> ItemBaseCell::richText(const std::shared_ptr<const AttributedString> &source,
                                                               bool dark) const
{
    // The address carries the appearance in its lowest bit, which alignment leaves free. The entry
    // holds source, so the address cannot be reused by another text while its entry is cached.
    const quintptr key = quintptr(source.get()) | (dark ? 1 : 0);
    if (std::shared_ptr<RichText> *cached = m_richTexts.object(key))
        return *cached;
    auto text = std::make_shared<RichText>();
    text->source = source;
    text->adapted = adaptedForPanel(*source, dark, true);
    // Without the margin, line positions start at 0, and paintRichText() can compare them directly
    // with the rectangle's height.
    text->document.setDocumentMargin(0);
    text->document.setUndoRedoEnabled(false);
    QTextCursor cursor(&text->document);
    insertAttributedString(cursor, text->adapted);
    // The cache owns the heap-allocated pointer and may drop older entries here; a text dropped
    // while a Content still holds it stays alive through its shared count.
    m_richTexts.insert(key, new std::shared_ptr<RichText>(text));
    return text;
}

void ItemBaseCell::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QVariant value = index.data(PasteItemModel::FieldsRole);
    Content content = value.isValid() ? configure(value.value<PasteItemFields>(), option.palette) : Content();
    // The row being retitled lays out as titled, its title left to the editor over it.
    if (m_titleEditor && index.data(PasteItemModel::ObjectIDRole).value<ObjectID>() == m_editedID) {
        content.hasTitle = true;
        content.title.clear();
    }
    const Colors colors =
        content.colors.value_or(Colors{itemContentBackgroundColor(option.palette), option.palette.color(QPalette::Text),
                                       option.palette.color(QPalette::PlaceholderText)});
    const bool selected = option.state & QStyle::State_Selected;
    const QRect contentRect = option.rect;

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath background;
    background.addRoundedRect(QRectF(contentRect).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
    painter->fillPath(background, colors.background);
    if (selected) {
        // The pen straddles its path, so the path is moved in by half the width: with a border of
        // 2 the inset is 1, the stroke stays inside the cell, and the corner radius falls from 15
        // to 14 to follow the card's curve.
        const qreal inset = selectionBorderWidth / 2.0;
        QPainterPath border;
        border.addRoundedRect(QRectF(contentRect).adjusted(inset, inset, -inset, -inset), cornerRadius - inset,
                              cornerRadius - inset);
        painter->setPen(QPen(option.palette.color(QPalette::Highlight), selectionBorderWidth));
        painter->drawPath(border);
    }
    painter->restore();

    if (!content.timeLabel.isEmpty()) {
        painter->save();
        painter->setFont(timeFont(option.font));
        painter->setPen(colors.secondaryText);
        painter->drawText(timeLabelRect(contentRect, content.timeLabel, option.font), Qt::AlignRight | Qt::AlignTop,
                          content.timeLabel);
        painter->restore();
    }

    painter->save();
    // The quick-insert label and the body are cut to the rounded card, so a thumbnail cannot spill
    // over its corners. The time was drawn before, outside this clip.
    painter->setClipPath(background);
    QuickInsertLabelPainter::paint(painter, option, index);
    paintBody(painter, contentRect, content, option, colors);
    painter->restore();
}

void ItemBaseCell::paintBody(QPainter *, const QRect &, const Content &, const QStyleOptionViewItem &,
                             const Colors &) const
{}

void ItemBaseCell::paintTitle(QPainter *painter, const QRect &rect, const QString &title, const QFont &font,
                              const QColor &color)
{
    if (title.isEmpty() || rect.width() <= 0)
        return;
    const QFontMetrics metrics(font);
    painter->setFont(font);
    painter->setPen(color);
    const QString shown = metrics.elidedText(title, Qt::ElideRight, rect.width());
    // A title in a right-to-left script starts at the right, like its text below.
    const Qt::Alignment alignment = shown.isRightToLeft() ? Qt::AlignRight : Qt::AlignLeft;
    painter->drawText(rect, alignment | Qt::AlignVCenter, shown);
}

void ItemBaseCell::paintThumbnail(QPainter *painter, const QRect &room, const QImage &image, bool hasTitle)
{
    if (image.isNull() || room.isEmpty())
        return;
    QSize size = image.size();
    // Images are scaled down but not up. In a 280 by 40 room an 800 by 400 image becomes 80 by 40,
    // and a 32 by 32 one keeps its size.
    if (size.width() > room.width() || size.height() > room.height())
        size.scale(room.size(), Qt::KeepAspectRatio);
    QRect target(QPoint(0, 0), size);
    target.moveCenter(room.center() + QPoint(0, hasTitle ? 3 : 0));
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(target, image);
}

void ItemBaseCell::paintPlaceholder(QPainter *painter, const QRect &contentRect, const QFont &font, const QColor &color)
{
    QFont mark = font;
    mark.setPointSizeF(20);
    painter->setFont(mark);
    painter->setPen(color);
    painter->drawText(contentRect, Qt::AlignCenter, QStringLiteral("?"));
}

int ItemBaseCell::paintTextLines(QPainter *painter, const QRect &rect, const QString &text, const QFont &font,
                                 const QColor &color, int maximumLines, bool centred)
{
    const QFontMetrics metrics(font);
    const int lineHeight = metrics.lineSpacing();
    // Counts whole lines: a height of 50 with a line spacing of 16 allows 3. At least one line is
    // tried even when the rectangle is lower than that.
    const int fitting = lineHeight > 0 ? std::max(1, rect.height() / lineHeight) : 1;
    const QList<TextLine> lines = textLines(text, font, rect.width(), std::min(maximumLines, fitting));
    if (lines.isEmpty())
        return 0;
    const int height = lineHeight * int(lines.size());
    const int top = centred ? rect.center().y() - height / 2 : rect.top();
    painter->setPen(color);
    for (int i = 0; i < lines.size(); ++i)
        drawLine(painter, QPointF(rect.left(), top + i * lineHeight), rect.width(), lines.at(i), font);
    return height;
}

int ItemBaseCell::paintRichText(QPainter *painter, const QRect &rect, RichText &text, const QFont &font,
                                const QColor &color, int maximumLines, bool centred)
{
    QTextDocument &document = text.document;
    // A new default font changes the line breaks, so the recorded width is set to -1, which
    // matches no real width and forces the layout below.
    if (document.defaultFont() != font) {
        document.setDefaultFont(font);
        text.laidOutWidth = -1;
    }
    if (text.laidOutWidth != rect.width()) {
        document.setTextWidth(rect.width());
        text.laidOutWidth = rect.width();
        // The document lays itself out lazily; the lines are counted below.
        document.documentLayout()->documentSize();
    }
    // The height of the first lines that are shown.
    qreal height = 0;
    int lines = 0;
    for (QTextBlock block = document.begin(); block.isValid() && lines < maximumLines; block = block.next()) {
        const QTextLayout *layout = block.layout();
        const QPointF origin = layout->position();
        for (int i = 0; i < layout->lineCount() && lines < maximumLines; ++i) {
            const QTextLine line = layout->lineAt(i);
            const qreal bottom = origin.y() + line.y() + line.height();
            if (bottom > rect.height() && lines > 0)
                break;
            height = bottom;
            ++lines;
        }
    }
    if (lines == 0)
        return 0;
    height = std::min<qreal>(height, rect.height());
    const qreal top = centred ? rect.center().y() - height / 2 : rect.top();
    painter->save();
    painter->translate(rect.left(), top);
    const QRectF clip(0, 0, rect.width(), height);
    // The document is not shortened to the counted lines, so the clip is what hides those beyond
    // them. Intersecting keeps the card's rounded clip set in paint().
    painter->setClipRect(clip, Qt::IntersectClip);
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = clip;
    // This colour reaches the runs that carry no foreground of their own.
    context.palette.setColor(QPalette::Text, color);
    document.documentLayout()->draw(painter, context);
    painter->restore();
    return int(std::ceil(height));
}

bool ItemBaseCell::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                               const QModelIndex &index)
{
    if (event->type() == QEvent::MouseButtonDblClick) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton) {
            // Returning true keeps the base class from handling the double click as well; other
            // buttons and events go on to it.
            Q_EMIT didDoubleClickItem(index);
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

void ItemBaseCell::beginTitleEditing(QAbstractItemView *view, const QModelIndex &index)
{
    if (!view || !index.isValid())
        return;
    const ObjectID id = index.data(PasteItemModel::ObjectIDRole).value<ObjectID>();
    if (id.isNull())
        return;
    // An edit still open is stored before the members below are overwritten, because
    // endTitleEditing() reads the ID and the old title from them.
    if (m_titleEditor)
        endTitleEditing(true);
    const QVariant value = index.data(PasteItemModel::FieldsRole);
    m_titleBeforeEditing = value.isValid() ? value.value<PasteItemFields>().title : QString();
    if (m_titleBeforeEditing.isNull())
        m_titleBeforeEditing = QStringLiteral("");
    m_editedID = id;
    m_editedView = view;
    auto *editor = new QLineEdit(view->viewport());
    editor->setObjectName(QStringLiteral("editableTitleLabel"));
    editor->setFrame(false);
    editor->setFont(titleFont(view->font()));
    editor->setText(m_titleBeforeEditing);
    m_titleEditor = editor;
    // Return and Enter end the edit here: passed on, they would reach the list and paste the item.
    editor->installEventFilter(this);
    // editingFinished also comes when the field loses focus. The comparison ignores a signal from
    // an editor that has already been closed.
    connect(editor, &QLineEdit::editingFinished, this, [this, editor] {
        if (editor == m_titleEditor)
            endTitleEditing(true);
    });
    // The editor follows its item when rows move or the list scrolls, and hides while the item is off screen.
    QAbstractItemModel *model = view->model();
    // The editor is the context object of these connections, so they end when it is deleted.
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(model, signal, editor, [this] { updateTitleEditorGeometry(); });
    connect(model, &QAbstractItemModel::rowsMoved, editor, [this] { updateTitleEditorGeometry(); });
    connect(model, &QAbstractItemModel::modelReset, editor, [this] { updateTitleEditorGeometry(); });
    connect(model, &QAbstractItemModel::layoutChanged, editor, [this] { updateTitleEditorGeometry(); });
    connect(view->verticalScrollBar(), &QScrollBar::valueChanged, editor, [this] { updateTitleEditorGeometry(); });
    updateTitleEditorGeometry();
    view->viewport()->update();
    editor->show();
    editor->setFocus(Qt::OtherFocusReason);
    editor->selectAll();
}

bool ItemBaseCell::eventFilter(QObject *watched, QEvent *event)
{
    // The editor is ours, not one the view made: the base's handling of its events is not for it.
    if (qobject_cast<QLineEdit *>(watched) && watched->objectName() == QLatin1String("editableTitleLabel")) {
        // An editor already closed but awaiting deletion still passes its events through here;
        // they are left to the editor itself.
        if (watched != m_titleEditor || event->type() != QEvent::KeyPress)
            return false;
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            endTitleEditing(true);
            return true;
        }
        if (key == Qt::Key_Escape) {
            abandonTitleEditing();
            return true;
        }
        return false;
    }
    return QStyledItemDelegate::eventFilter(watched, event);
}

void ItemBaseCell::updateTitleEditorGeometry()
{
    if (!m_titleEditor || !m_editedView)
        return;
    auto *model = qobject_cast<PasteItemModel *>(m_editedView->model());
    // The row is looked up by ID each time, since insertions and moves shift it. An item that is
    // gone, or a view with another kind of model, gives -1 and hides the editor.
    const int row = model ? model->row(m_editedID) : -1;
    if (row < 0) {
        m_titleEditor->hide();
        return;
    }
    // Rows move after the model's signal, once the view has laid them out again.
    QPointer<QLineEdit> editor = m_titleEditor;
    QMetaObject::invokeMethod(
        this,
        [this, editor] {
            // By the time this runs the edit may have ended or another may have begun, so the
            // captured editor is compared with the current one and the row is looked up afresh.
            if (!editor || editor != m_titleEditor || !m_editedView)
                return;
            auto *model = qobject_cast<PasteItemModel *>(m_editedView->model());
            const int row = model ? model->row(m_editedID) : -1;
            if (row < 0) {
                editor->hide();
                return;
            }
            QStyleOptionViewItem option;
            // The option carries the view's font because titleRect() takes the line height from
            // it.
            option.initFrom(m_editedView);
            option.font = m_editedView->font();
            const QRect cell = m_editedView->visualRect(model->index(row));
            editor->setGeometry(titleRect(cell, option).adjusted(-2, -2, 2, 2));
            editor->setVisible(m_editedView->viewport()->rect().intersects(cell));
        },
        Qt::QueuedConnection);
    const QRect cell = m_editedView->visualRect(model->index(row));
    QStyleOptionViewItem option;
    option.initFrom(m_editedView);
    option.font = m_editedView->font();
    m_titleEditor->setGeometry(titleRect(cell, option).adjusted(-2, -2, 2, 2));
}

void ItemBaseCell::abandonTitleEditing()
{
    endTitleEditing(false);
}

void ItemBaseCell::endTitleEditing(bool store)
{
    QLineEdit *editor = m_titleEditor;
    if (!editor)
        return;
    // Cleared before the editor is hidden: hiding can take its focus and raise editingFinished,
    // and a second call then finds no editor and returns.
    m_titleEditor.clear();
    const QString text = editor->text();
    const ObjectID id = m_editedID;
    // The ID is copied and reset before the signals go out, so a receiver finds the edit already
    // over.
    m_editedID = ObjectID();
    editor->disconnect(this);
    editor->hide();
    // Deletion is deferred because this can run from inside the editor's own signal or event
    // filter.
    editor->deleteLater();
    Q_EMIT didEndTitleEditing();
    if (store && text != m_titleBeforeEditing)
        Q_EMIT titleEdited(id, text.isNull() ? QStringLiteral("") : text);
    // paint() left the title blank under the editor, so the row has to be repainted to show it
    // again.
    if (m_editedView)
        m_editedView->viewport()->update();
}
