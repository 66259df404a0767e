// A window of another program from which a text is dragged: pressing and moving the pointer in it starts a drag of
// that text as text/plain. Usage: DragSource <text> [x y]
#include <QApplication>
#include <QDrag>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>

namespace {

class DragSource : public QLabel
{
public:
    explicit DragSource(QString text) : m_text(std::move(text))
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
        mime->setText(m_text);
        drag->setMimeData(mime);
        drag->exec(Qt::CopyAction);
    }

private:
    QString m_text;
    QPoint m_pressed;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    if (argc < 2)
        return 2;
    DragSource source(QString::fromLocal8Bit(argv[1]));
    if (argc >= 4)
        source.move(QString::fromLocal8Bit(argv[2]).toInt(), QString::fromLocal8Bit(argv[3]).toInt());
    source.show();
    return application.exec();
}
