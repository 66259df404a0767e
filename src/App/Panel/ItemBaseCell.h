#pragma once
// The base of the item cells: paints what every cell style shares (the rounded card, its colours, the selection
// border, the capture time, the thumbnail, the "?" of an empty item and the text lines), and carries the double
// click (it pastes) and the in-place title editor. A cell is
// filled by configure(), which turns the item's fields into what the cell shows; painting reads nothing else.
#include "App/Panel/PasteItemModel.h"
#include "TavrelinKit/AttributedString.h"
#include "TavrelinKit/ObjectID.h"

#include <QCache>
#include <QLineEdit>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <memory>
#include <optional>

class QAbstractItemView;

class ItemBaseCell : public QStyledItemDelegate
{
    Q_OBJECT
public:
    // A cell's colour set: the card, the title and key text, and the time.
    struct Colors
    {
        QColor background;
        QColor text;
        QColor secondaryText;
        friend bool operator==(const Colors &, const Colors &) = default;
    };

    // Rich text adapted to one appearance, with its document laid out once per width.
    struct RichText
    {
        std::shared_ptr<const AttributedString> source;
        AttributedString adapted;
        QTextDocument document;
        qreal laidOutWidth = -1;
    };

    // What one cell shows.
    struct Content
    {
        QString title; // the title line's text
        bool hasTitle = false;
        QString text;            // plain text lines; empty: none
        QColor textColor;        // the text's own colour; invalid: the cell's text colour
        qreal textPointSize = 0; // the text's own size; 0: the cell's font
        std::shared_ptr<RichText> richText;
        QImage thumbnail;             // null: no image
        bool placeholder = false;     // the "?" of an item without content
        QImage icon;                  // the source application's icon (rich list)
        std::optional<Colors> colors; // none: the card's own colours
        QString timeLabel;            // empty: no time
    };

    // One line of text as a cell lays it out: its characters and the direction of the paragraph it comes from.
    struct TextLine
    {
        QString text;
        Qt::LayoutDirection direction = Qt::LeftToRight;
        friend bool operator==(const TextLine &, const TextLine &) = default;
    };

    static constexpr int cornerRadius = 15;
    static constexpr int selectionBorderWidth = 2;

    explicit ItemBaseCell(QObject *parent = nullptr);
    ~ItemBaseCell() override;

    // The size of every cell of the list (the list's cells are all alike).
    void setItemSize(QSize size) { m_itemSize = size; }
    QSize itemSize() const { return m_itemSize; }

    // Fills the content from the item, for a panel with this palette; the base cell shows nothing.
    virtual Content configure(const PasteItemFields &item, const QPalette &palette) const;

    // The panel looks dark when its window colour is dark; read at paint time, so palette changes repaint right.
    static bool isDarkAppearance(const QPalette &palette);
    // The card's colour: a little apart from the panel's background in light and dark palettes alike.
    static QColor itemContentBackgroundColor(const QPalette &palette);
    // The colours over a colour item and over (adapted) rich text.
    static Colors colors(const QColor &itemColor, bool darkAppearance, const QPalette &palette);
    static Colors colors(const AttributedString &adaptedText, bool darkAppearance, const QPalette &palette);
    // The lines a text shows at this width, at most maximumLines: every paragraph in its own direction, and the
    // rest of a longer text joined into the last line (later paragraphs kept apart as isolates, so a phrase of
    // the other direction keeps its order), cut with an ellipsis.
    static QList<TextLine> textLines(const QString &text, const QFont &font, int width, int maximumLines);
    // The image dragged for an item of this base type: the type's icon from the icon theme, or the bundled one.
    static QPixmap draggingImage(const QString &baseUniformType, int size = 64);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

    // Opens the title editor over the row's title, bound to the row's item: whatever the row shows later, the
    // title goes to that item. Return or leaving the field ends the edit (titleEdited when the text changed);
    // abandonTitleEditing() ends it storing nothing.
    void beginTitleEditing(QAbstractItemView *view, const QModelIndex &index);
    void abandonTitleEditing();
    bool isEditingTitle() const { return !m_titleEditor.isNull(); }
    ObjectID editedObjectID() const { return m_editedID; }
    QLineEdit *titleEditor() const { return m_titleEditor; }

Q_SIGNALS:
    // A double click on a row.
    void didDoubleClickItem(const QModelIndex &index);
    // The title editor closed, however it ended.
    void didEndTitleEditing();
    // The title of an item was edited to this text (an emptied field gives the empty string).
    void titleEdited(const ObjectID &id, const QString &title);

protected:
    // Paints the style's body inside the content rectangle, in the cell's colours.
    virtual void paintBody(QPainter *painter, const QRect &contentRect, const Content &content,
                           const QStyleOptionViewItem &option, const Colors &colors) const;
    // Where the title line lies (the editor opens over it).
    virtual QRect titleRect(const QRect &contentRect, const QStyleOptionViewItem &option) const;

    // The shared content of the rich list and the grid, in the order a cell looks for it.
    Content configureContent(const PasteItemFields &item, const QPalette &palette, bool showsLinks) const;
    std::shared_ptr<RichText> richText(const std::shared_ptr<const AttributedString> &source, bool dark) const;

    static QFont textFont(const Content &content, const QFont &base);
    static QColor textColor(const Content &content, const Colors &colors);
    static QRect timeLabelRect(const QRect &contentRect, const QString &timeLabel, const QFont &font);
    // The title line from `left` to the room the widest time label leaves.
    static QRect titleLine(const QRect &contentRect, int left, const QStyleOptionViewItem &option);
    // Paints the title (when the item has one) on its line, narrowed to the time label shown; returns the line.
    QRect paintTitleLine(QPainter *painter, const QRect &contentRect, const Content &content,
                         const QStyleOptionViewItem &option, const Colors &colors) const;
    // For an item shown as its thumbnail or as the empty placeholder, paints it over the card and answers true.
    static bool paintThumbnailOrPlaceholder(QPainter *painter, const QRect &contentRect, const Content &content,
                                            const QStyleOptionViewItem &option, const Colors &colors);
    static QFont titleFont(const QFont &base);
    static QFont timeFont(const QFont &base);
    static void paintTitle(QPainter *painter, const QRect &rect, const QString &title, const QFont &font,
                           const QColor &color);
    // The thumbnail centred in room (3 points lower under a title).
    static void paintThumbnail(QPainter *painter, const QRect &room, const QImage &image, bool hasTitle);
    static void paintPlaceholder(QPainter *painter, const QRect &contentRect, const QFont &font, const QColor &color);
    // Paints at most maximumLines lines inside rect; centred vertically when asked; returns the height used.
    static int paintTextLines(QPainter *painter, const QRect &rect, const QString &text, const QFont &font,
                              const QColor &color, int maximumLines, bool centred);
    static int paintRichText(QPainter *painter, const QRect &rect, RichText &text, const QFont &font,
                             const QColor &color, int maximumLines, bool centred);

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void endTitleEditing(bool store);
    void updateTitleEditorGeometry();

    QSize m_itemSize{320, 80};
    mutable QCache<quintptr, std::shared_ptr<RichText>> m_richTexts;
    QPointer<QLineEdit> m_titleEditor;
    QPointer<QAbstractItemView> m_editedView;
    ObjectID m_editedID;
    QString m_titleBeforeEditing;
};
