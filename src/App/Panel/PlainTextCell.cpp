#include "App/Panel/PlainTextCell.h"

#include "Platform/Clock.h"

#include <QLocale>
#include <QPainter>
#include <QTextLayout>

PlainTextCell::PlainTextCell(QObject *parent) : ItemBaseCell(parent) {}

QString PlainTextCell::timeString(const QDateTime &time, const QDateTime &now)
{
    const QTimeZone zone = Clock::current().timeZone();
    const QDateTime local = time.toTimeZone(zone);
    if (local.date() == now.toTimeZone(zone).date())
        return local.toString(QStringLiteral("HH:mm"));
    return QLocale().toString(local.date(), QLocale::ShortFormat);
}

ItemBaseCell::Content PlainTextCell::configure(const PasteItemFields &item) const
{
    Content content;
    content.title = item.title;
    if (!item.thumbnail.isNull())
        content.thumbnail = item.thumbnail;
    else if (!item.text.isNull())
        content.text = item.text;
    else if (item.hasNoContent)
        content.text = QStringLiteral("?");
    if (item.timestamp.isValid())
        content.timeLabel = timeString(item.timestamp, Clock::current().now());
    return content;
}

void PlainTextCell::paintBody(QPainter *painter, const QRect &contentRect, const Content &content,
                              const QStyleOptionViewItem &option) const
{
    const bool hasTitle = !content.title.isEmpty();
    const QRect time = timeLabelRect(contentRect, content.timeLabel, option.font);
    QRect titleRect;
    if (hasTitle) {
        const QFont font = titleFont(option.font);
        const QFontMetrics metrics(font);
        const int right = content.timeLabel.isEmpty() ? contentRect.right() - 20 : time.left() - 20;
        titleRect =
            QRect(contentRect.left() + 20, contentRect.top() + 10, right - contentRect.left() - 20, metrics.height());
        painter->setFont(font);
        painter->setPen(option.palette.color(QPalette::Text));
        painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                          metrics.elidedText(content.title, Qt::ElideRight, titleRect.width()));
    }

    if (!content.thumbnail.isNull()) {
        const QRect room = contentRect.adjusted(20, 20, -20, -20);
        QSize size = content.thumbnail.size();
        if (size.width() > room.width() || size.height() > room.height())
            size.scale(room.size(), Qt::KeepAspectRatio);
        QRect target(QPoint(0, 0), size);
        target.moveCenter(contentRect.center() + QPoint(0, hasTitle ? 3 : 0));
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawImage(target, content.thumbnail);
        return;
    }
    if (content.text.isEmpty())
        return;

    // At most two lines, the last one cut with an ellipsis when the text goes on.
    const int left = contentRect.left() + 20;
    const int width = contentRect.width() - 40;
    QString text = content.text;
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    painter->setFont(option.font);
    const QFontMetrics metrics(option.font);
    QTextLayout layout(text, option.font);
    QTextOption textOption;
    textOption.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(textOption);
    layout.beginLayout();
    QList<QTextLine> lines;
    while (lines.size() < textMaximumLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        lines.append(line);
    }
    layout.endLayout();
    if (lines.isEmpty())
        return;

    const int lineHeight = metrics.lineSpacing();
    const int blockHeight = lineHeight * int(lines.size());
    const int top = hasTitle ? titleRect.bottom() + 1 + 5 : contentRect.center().y() - blockHeight / 2;
    painter->setPen(option.palette.color(QPalette::Text));
    for (int i = 0; i < lines.size(); ++i) {
        const QTextLine &line = lines.at(i);
        const bool last = i == lines.size() - 1;
        const int end = line.textStart() + line.textLength();
        QString lineText = text.mid(line.textStart(), line.textLength());
        if (last && end < text.size())
            lineText = metrics.elidedText(text.mid(line.textStart()).replace(QChar::LineSeparator, QLatin1Char(' ')),
                                          Qt::ElideRight, width);
        lineText.remove(QChar::LineSeparator);
        painter->drawText(QRect(left, top + i * lineHeight, width, lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                          lineText);
    }
}
