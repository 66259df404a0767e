// A window of another program from which a text is dragged: pressing and moving the pointer in it starts a drag of
// that text as text/plain, or with --mime TYPE of its bytes under that type alone.
// Usage: DragSource [--mime TYPE] <text> [x y]
#include <QApplication>
#include <QDrag>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>

namespace {

class DragSource : public QLabel
{
public:
    DragSource(QString text, QString mimeType) : m_text(std::move(text)), m_mimeType(std::move(mimeType))
    {
        setText(QStringLiteral("drag from here"));
        setAlignment(Qt::AlignCenter);
        setWindowTitle(QStringLiteral("drag-source"));
        resize(300, 200);
    }

protected:
    void mousePressEvent(QMouseEvent *event) override { m_pressed = event->position().toPoint(); }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (!(event->buttons() & Qt::LeftButton) ||
            (event->position().toPoint() - m_pressed).manhattanLength() < QApplication::startDragDistance())
            return;
        auto *drag = new QDrag(this);
        auto *mime = new QMimeData;
        if (m_mimeType.isEmpty())
            mime->setText(m_text);
        else
            mime->setData(m_mimeType, m_text.toUtf8());
        drag->setMimeData(mime);
        drag->exec(Qt::CopyAction);
    }

private:
    QString m_text;
    QString m_mimeType;
    QPoint m_pressed;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QStringList arguments = application.arguments().mid(1);
    QString mimeType;
    if (arguments.size() >= 2 && arguments.first() == QLatin1String("--mime")) {
        mimeType = arguments.at(1);
        arguments = arguments.mid(2);
    }
    if (arguments.isEmpty())
        return 2;
    DragSource source(arguments.at(0), mimeType);
    if (arguments.size() >= 3)
        source.move(arguments.at(1).toInt(), arguments.at(2).toInt());
    source.show();
    return application.exec();
}
