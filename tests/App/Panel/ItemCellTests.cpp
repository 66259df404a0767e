// The item cells: their colours over colour items and rich text, the grid's line count, how text lines keep
// their direction, what each style shows for each kind of item, and the mouse.
#include "App/Panel/GridCell.h"
#include "App/Panel/ListCell.h"
#include "App/Panel/PlainTextCell.h"

#include <QApplication>
#include <QListView>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <gtest/gtest.h>

namespace {

// Feeds hand-made palettes, strings and item fields to the static helpers of ItemBaseCell and to
// configure() of ListCell and GridCell, then compares the returned values without painting. The
// two palettes stand for the light and dark appearance throughout, and fieldsWith() and image()
// build the items. The content tests read the Content that configure() returns, so what a cell
// would show is checked as data. Only the mouse tests need a visible view, and they send their
// events straight to its viewport.
QPalette lightPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0xEC, 0xEC, 0xEC));
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, QColor(0x20, 0x20, 0x20));
    palette.setColor(QPalette::PlaceholderText, QColor(0x90, 0x90, 0x90));
    return palette;
}

// The window colour is what makes this palette count as dark. Base, text and placeholder differ
// from the light palette too, so a colour taken from the wrong palette shows up in a comparison.
QPalette darkPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0x2A, 0x2A, 0x2A));
    palette.setColor(QPalette::Base, QColor(0x1E, 0x1E, 0x1E));
    palette.setColor(QPalette::Text, QColor(0xE8, 0xE8, 0xE8));
    palette.setColor(QPalette::PlaceholderText, QColor(0x80, 0x80, 0x80));
    return palette;
}

// The secondary text colour expected wherever a card does not keep the palette's own text colours.
// It is the same on light and dark cards.
const QColor lightGray(170, 170, 170);

// A light card on a light panel keeps the palette's text colours. In the other combinations the
// text turns black or white to suit the card. The yellow 0xFFEE88 keeps the palette's 0x202020 on
// the light panel but gets black on the dark one, whose own 0xE8E8E8 would hardly show on yellow.
// The blue 0x203090 gets white text on both.
TEST(ItemCellColors, ForAColourItem)
{
    struct Case
    {
        QColor color;
        bool dark;
        QColor text; // invalid: the palette's text colour
        // Invalid here means the palette's placeholder colour.
        QColor secondary;
    } cases[] = {
        {QColor(0xFF, 0xEE, 0x88), false, QColor(), QColor()},
        {QColor(0xFF, 0xEE, 0x88), true, Qt::black, lightGray},
        {QColor(0x20, 0x30, 0x90), false, Qt::white, lightGray},
        {QColor(0x20, 0x30, 0x90), true, Qt::white, lightGray},
    };
    for (const Case &c : cases) {
        const QPalette palette = c.dark ? darkPalette() : lightPalette();
        const ItemBaseCell::Colors colors = ItemBaseCell::colors(c.color, c.dark, palette);
        EXPECT_EQ(colors.background, c.color);
        // The expected fallback comes from the palette of the same row, so one invalid entry
        // serves for light and dark alike.
        EXPECT_EQ(colors.text, c.text.isValid() ? c.text : palette.color(QPalette::Text))
            << c.color.name().toStdString();
        EXPECT_EQ(colors.secondaryText, c.secondary.isValid() ? c.secondary : palette.color(QPalette::PlaceholderText))
            << c.color.name().toStdString();
    }
}

// Rich text may bring its own text colour, its own background, both or neither. Without a
// background the card keeps its usual one, yet a text colour alone is enough to replace the
// palette's colours, as black text on a dark panel shows. A white background on a light panel
// leaves the palette's colours in place.
TEST(ItemCellColors, ForRichText)
{
    // Gives the whole string one foreground and one background. An invalid QColor leaves that
    // attribute unset.
    auto text = [](const QColor &foreground, const QColor &background) {
        TextAttributes attributes;
        attributes.foregroundColor = foreground;
        attributes.backgroundColor = background;
        return AttributedString(QStringLiteral("text"), attributes);
    };
    struct Case
    {
        const char *name;
        AttributedString text;
        bool dark;
        QColor background; // invalid: the card's own
        QColor textColor;  // invalid: the palette's text colour
        QColor secondary;  // invalid: the palette's placeholder colour
    } cases[] = {
        {"no colours, light", text(QColor(), QColor()), false, QColor(), QColor(), QColor()},
        {"no colours, dark", text(QColor(), QColor()), true, QColor(), QColor(), QColor()},
        {"black text, dark", text(Qt::black, QColor()), true, QColor(), Qt::black, lightGray},
        {"dark background", text(Qt::white, QColor(0x10, 0x10, 0x40)), false, QColor(0x10, 0x10, 0x40), Qt::white,
         lightGray},
        {"light background, light", text(Qt::black, Qt::white), false, Qt::white, QColor(), QColor()},
        {"light background, dark", text(Qt::black, Qt::white), true, Qt::white, Qt::black, lightGray},
    };
    for (const Case &c : cases) {
        const QPalette palette = c.dark ? darkPalette() : lightPalette();
        const ItemBaseCell::Colors colors = ItemBaseCell::colors(c.text, c.dark, palette);
        EXPECT_EQ(colors.background,
                  c.background.isValid() ? c.background : ItemBaseCell::itemContentBackgroundColor(palette))
            << c.name;
        EXPECT_EQ(colors.text, c.textColor.isValid() ? c.textColor : palette.color(QPalette::Text)) << c.name;
        EXPECT_EQ(colors.secondaryText, c.secondary.isValid() ? c.secondary : palette.color(QPalette::PlaceholderText))
            << c.name;
    }
}

// Nothing but the palette is passed in, so the answer does not depend on the desktop theme the
// tests run under.
TEST(ItemCellColors, TheAppearanceIsThePalettesWindowColour)
{
    EXPECT_FALSE(ItemBaseCell::isDarkAppearance(lightPalette()));
    EXPECT_TRUE(ItemBaseCell::isDarkAppearance(darkPalette()));
}

TEST(GridCell, ShowsAsManyLinesAsTheTileIsHigh)
{
    const std::pair<double, int> cases[] = {{0, 2},   {37.5, 2},  {62.4, 2}, {62.5, 3},
                                            {100, 4}, {187.5, 8}, {500, 20}, {900, 20}};
    for (const auto &[height, lines] : cases)
        EXPECT_EQ(GridCell::maximumNumberOfLines(height), lines) << height;
}

// Hebrew and English words, so a line of one direction holds a phrase of the other.
const QString hebrew = QStringLiteral("\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD");

// The direction belongs to each line and follows the first strongly directed text in its
// paragraph. In the mixed line the Hebrew comes first, so the Latin letters after it do not turn
// the line around.
TEST(ItemCellText, EveryParagraphKeepsItsOwnDirection)
{
    const QFont font;
    struct Case
    {
        const char *name;
        QString text;
        int maximumLines;
        QList<Qt::LayoutDirection> directions;
    } cases[] = {
        {"one right-to-left line", hebrew, 2, {Qt::RightToLeft}},
        {"left-to-right, then right-to-left", u"Hello world\n"_qs + hebrew, 2, {Qt::LeftToRight, Qt::RightToLeft}},
        {"right-to-left, then left-to-right", hebrew + u"\nHello world"_qs, 2, {Qt::RightToLeft, Qt::LeftToRight}},
        {"a mixed line starting right-to-left", hebrew + u" abc"_qs, 1, {Qt::RightToLeft}},
    };
    for (const Case &c : cases) {
        QList<Qt::LayoutDirection> directions;
        // A width of 2000 is far more than these short phrases need, so no paragraph wraps and
        // each one gives exactly one line and one direction.
        for (const ItemBaseCell::TextLine &line : ItemBaseCell::textLines(c.text, font, 2000, c.maximumLines))
            directions.append(line.direction);
        EXPECT_EQ(directions, c.directions) << c.name;
    }
}

// Four paragraphs have to fit in two lines. The first line takes "first", and the last one takes
// the other three with spaces in place of the line breaks. "second" opens that line without an
// isolate and so sets its direction, while the Hebrew and "abc" are each wrapped in U+2068 and
// U+2069.
TEST(ItemCellText, LaterParagraphsJoinTheLastLineAsIsolates)
{
    const QList<ItemBaseCell::TextLine> lines =
        ItemBaseCell::textLines(u"first\nsecond\n"_qs + hebrew + u"\nabc"_qs, QFont(), 2000, 2);
    // A fatal check, because at(1) below needs a second line to exist.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines.at(0).text, u"first"_qs);
    // Each joined paragraph sits in its own isolate, so a right-to-left phrase is never reordered with its
    // neighbours.
    EXPECT_EQ(lines.at(1).text, u"second \u2068"_qs + hebrew + u"\u2069 \u2068abc\u2069"_qs);
    EXPECT_EQ(lines.at(1).direction, Qt::LeftToRight);
}

TEST(ItemCellText, ACutLastLineEndsInAnEllipsisOutsideAnyIsolate)
{
    const QFont font;
    // Measured with the same font that textLines() gets, so the cut does not depend on which font
    // the machine has. "first" fits this width, while "second" followed by twenty Hebrew phrases
    // is far too long for it.
    const int width = QFontMetrics(font).horizontalAdvance(u"first line and"_qs);
    const QList<ItemBaseCell::TextLine> lines =
        ItemBaseCell::textLines(u"first\nsecond "_qs + hebrew.repeated(20), font, width, 2);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines.at(1).text.contains(QChar(0x2026)));
    // Each U+2068 that opens an isolate needs its U+2069. If the cut dropped a closing mark, the
    // ellipsis would fall inside the isolate and be ordered with its text.
    EXPECT_EQ(lines.at(1).text.count(QChar(0x2068)), lines.at(1).text.count(QChar(0x2069)));
}

// The timestamp is set before fill runs, so a test names only the fields it cares about and can
// still replace the time. Without a timestamp the checks for a non-empty time label would have
// nothing to rest on.
PasteItemFields fieldsWith(const std::function<void(PasteItemFields &)> &fill)
{
    PasteItemFields fields;
    fields.timestamp = QDateTime::currentDateTimeUtc();
    fill(fields);
    return fields;
}

QImage image()
{
    QImage picture(40, 30, QImage::Format_RGB32);
    // A new QImage has undefined pixels until it is filled.
    picture.fill(Qt::red);
    return picture;
}

// The order of precedence is colour, rich text, thumbnail, then text. Several items carry more
// than one kind on purpose: the colour item also has text, the rich one has plain text beside it,
// and one link has a thumbnail that wins over its address.
TEST(ItemCellContent, EachStyleShowsTheFirstKindTheItemHas)
{
    const auto rich = std::make_shared<const AttributedString>(QStringLiteral("rich"));
    enum Shows
    {
        color,
        richText,
        thumbnail,
        text,
        placeholder
    };
    struct Case
    {
        const char *name;
        PasteItemFields item;
        Shows list;
        Shows grid;
        QString listText; // the text shown by the rich list
    } cases[] = {
        {"colour", fieldsWith([](PasteItemFields &f) {
             // The stored text is "ff8800", but the list is expected to show "#FF8800", so the
             // shown code is made from the colour and not copied from the text.
             f.color = QColor(0xFF, 0x88, 0x00);
             f.text = u"ff8800"_qs;
         }),
         color, color, u"#FF8800"_qs},
        {"rich text", fieldsWith([&](PasteItemFields &f) {
             f.hasRichText = true;
             f.richText = rich;
             f.text = u"plain"_qs;
         }),
         richText, richText, QString()},
        {"image", fieldsWith([](PasteItemFields &f) {
             f.hasThumbnail = true;
             f.thumbnail = image();
         }),
         thumbnail, thumbnail, QString()},
        {"link with a thumbnail", fieldsWith([](PasteItemFields &f) {
             f.hasThumbnail = true;
             f.thumbnail = image();
             f.linkText = u"https://example.org/page"_qs;
         }),
         thumbnail, thumbnail, QString()},
        {"link", fieldsWith([](PasteItemFields &f) {
             f.linkText = u"https://example.org/page"_qs;
             f.text = u"example.org/page"_qs;
         }),
         text, text, u"https://example.org/page"_qs},
        {"plain text", fieldsWith([](PasteItemFields &f) { f.text = u"words"_qs; }), text, text, u"words"_qs},
        {"nothing stored", fieldsWith([](PasteItemFields &f) { f.hasNoContent = true; }), placeholder, placeholder,
         QString()},
    };
    // Names the kind from the returned Content alone. The checks run from the most specific to the
    // least, and whatever matches none of them counts as text, even if it is empty.
    auto shows = [](const ItemBaseCell::Content &content) {
        if (content.placeholder)
            return placeholder;
        if (content.richText)
            return richText;
        if (!content.thumbnail.isNull())
            return thumbnail;
        // Colours alone do not make a colour item here. A text and a point size must be set as
        // well.
        if (content.colors && !content.text.isEmpty() && content.textPointSize > 0)
            return color;
        return text;
    };
    const ListCell listCell;
    const GridCell gridCell;
    for (const Case &c : cases) {
        const ItemBaseCell::Content list = listCell.configure(c.item, lightPalette());
        const ItemBaseCell::Content grid = gridCell.configure(c.item, lightPalette());
        EXPECT_EQ(shows(list), c.list) << c.name;
        EXPECT_EQ(shows(grid), c.grid) << c.name;
        // A null listText means the row makes no claim about the text.
        if (!c.listText.isNull()) {
            EXPECT_EQ(list.text, c.listText) << c.name;
        }
        EXPECT_FALSE(list.timeLabel.isEmpty()) << c.name;
    }
    // The grid has no link case: the link's plain text shows.
    EXPECT_EQ(gridCell.configure(cases[4].item, lightPalette()).text, u"example.org/page"_qs);
}

// The colour is light, so its code is black even though the palette's own text on this dark panel
// is nearly white.
TEST(ItemCellContent, AColourItemPaintsTheCardInItsColourWithItsCode)
{
    const PasteItemFields item = fieldsWith([](PasteItemFields &f) {
        f.color = QColor(0xFF, 0x88, 0x00);
        f.text = u"#ff8800"_qs;
    });
    const ItemBaseCell::Content content = ListCell().configure(item, darkPalette());
    // Stops the test here if no colours are set, since the next lines dereference them.
    ASSERT_TRUE(content.colors);
    EXPECT_EQ(content.colors->background, QColor(0xFF, 0x88, 0x00));
    EXPECT_EQ(content.colors->text, QColor(Qt::black));
    EXPECT_EQ(content.text, u"#FF8800"_qs);
}

TEST(ItemCellContent, UncolouredRichTextOnADarkPanelIsWhite)
{
    const PasteItemFields item = fieldsWith([](PasteItemFields &f) {
        f.hasRichText = true;
        f.richText = std::make_shared<const AttributedString>(QStringLiteral("rich"));
    });
    const ListCell cell;
    const ItemBaseCell::Content dark = cell.configure(item, darkPalette());
    ASSERT_TRUE(dark.richText);
    EXPECT_EQ(dark.richText->adapted.attributesAt(0).foregroundColor, QColor(Qt::white));
    // Laid out once per appearance: the same item paints from the same document.
    EXPECT_EQ(cell.configure(item, darkPalette()).richText, dark.richText);
    // Configured after the dark one from the same item. The foreground is still unset here, so the
    // white belongs to the dark version only and has not leaked into the shared rich text.
    const ItemBaseCell::Content light = cell.configure(item, lightPalette());
    EXPECT_NE(light.richText, dark.richText);
    EXPECT_FALSE(light.richText->adapted.attributesAt(0).foregroundColor.isValid());
}

// The item announces a thumbnail but holds no image yet, which is what makes it pending. Its text
// "file.png" must not fill the gap, or the card would show the name first and then swap it for the
// picture.
TEST(ItemCellContent, ContentStillBeingDecodedShowsOnlyTheCardAndTime)
{
    const PasteItemFields item = fieldsWith([](PasteItemFields &f) {
        f.hasThumbnail = true;
        f.text = u"file.png"_qs;
    });
    ASSERT_TRUE(item.isContentPending());
    const ItemBaseCell::Content content = GridCell().configure(item, lightPalette());
    EXPECT_TRUE(content.thumbnail.isNull());
    EXPECT_TRUE(content.text.isEmpty());
    EXPECT_FALSE(content.placeholder);
    EXPECT_FALSE(content.timeLabel.isEmpty());
}

TEST(ItemCellDragImage, IsTheTypesIconOrTheBundledOne)
{
    // Without a type there is nothing to draw, so the result is null. A type nobody knows still
    // gets an image.
    EXPECT_TRUE(ItemBaseCell::draggingImage(QString()).isNull());
    for (const char *type : {"public.text", "public.image", "public.file-url", "public.url", "com.example.unknown"})
        EXPECT_FALSE(ItemBaseCell::draggingImage(QString::fromLatin1(type)).isNull()) << type;
}

// Shows three rows in a real QListView with a ListCell as its delegate. The view takes ownership
// of neither the model nor the delegate, so all three are plain members of the fixture.
class ItemCellMouseTest : public testing::Test
{
protected:
    void SetUp() override
    {
        for (int row = 0; row < 3; ++row)
            model.appendRow(new QStandardItem(QString::number(row)));
        view.setModel(&model);
        view.setItemDelegate(&cell);
        // The size is set before the view is laid out. At 40 high the three rows need 120 of the
        // view's 200, so row 2 can be clicked without scrolling.
        cell.setItemSize(QSize(200, 40));
        view.resize(220, 200);
        view.show();
        // Lays the rows out now instead of on a later event, because send() needs their rectangles
        // at once.
        view.doItemsLayout();
    }

    // visualRect() is in viewport coordinates, so the event goes to the viewport and not to the
    // view. sendEvent() delivers before it returns, which lets the event live on the stack.
    void send(QEvent::Type type, Qt::MouseButton button, int row)
    {
        const QPointF at = view.visualRect(model.index(row, 0)).center();
        QMouseEvent event(type, at, view.viewport()->mapToGlobal(at), button, button, Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &event);
    }

    QStandardItemModel model;
    QListView view;
    ListCell cell;
};

// Sends the events in the order Qt does for a double click: press, release, double click, release.
// The first pair alone must report nothing.
TEST_F(ItemCellMouseTest, ADoubleClickIsReportedOnceForItsRow)
{
    QSignalSpy doubleClicks(&cell, &ItemBaseCell::didDoubleClickItem);
    QSignalSpy activations(&view, &QAbstractItemView::activated);
    send(QEvent::MouseButtonPress, Qt::LeftButton, 2);
    send(QEvent::MouseButtonRelease, Qt::LeftButton, 2);
    EXPECT_EQ(doubleClicks.count(), 0);
    send(QEvent::MouseButtonDblClick, Qt::LeftButton, 2);
    send(QEvent::MouseButtonRelease, Qt::LeftButton, 2);
    ASSERT_EQ(doubleClicks.count(), 1);
    EXPECT_EQ(doubleClicks.at(0).at(0).value<QModelIndex>().row(), 2);
    // The view's own activation must stay silent, or one double click would be acted on twice.
    EXPECT_EQ(activations.count(), 0);
}

} // namespace
