// A window of another program that takes every drop and writes what it received into a report file: one "drop"
// line, then per offered format its name and the bytes in hexadecimal, and per dropped local file its name, size
// and first bytes. Usage: DropTarget <report-file> [x y]
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QUrl>

namespace {

class DropTarget : public QLabel
{
public:
    explicit DropTarget(QString report) : m_report(std::move(report))
    {
        setText(QStringLiteral("drop here"));
        setAlignment(Qt::AlignCenter);
        setAcceptDrops(true);
        setWindowTitle(QStringLiteral("drop-target"));
        resize(300, 200);
    }

protected:
    void dragEnterEvent(QDragEnterEvent *event) override { event->acceptProposedAction(); }
    void dragMoveEvent(QDragMoveEvent *event) override { event->acceptProposedAction(); }
    void dropEvent(QDropEvent *event) override
    {
        const QMimeData *mime = event->mimeData();
        QByteArray lines = "drop\n";
        for (const QString &format : mime->formats())
            lines += "format " + format.toUtf8() + ' ' + mime->data(format).toHex() + '\n';
        for (const QUrl &url : mime->urls()) {
            if (!url.isLocalFile())
                continue;
            QFile file(url.toLocalFile());
            const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            lines += "file " + QFileInfo(file).fileName().toUtf8() + '|' + QByteArray::number(bytes.size()) + '|' +
                     bytes.left(4).toHex() + '\n';
        }
        event->acceptProposedAction();
        QFile out(m_report);
        if (out.open(QIODevice::Append))
            out.write(lines + "end\n");
    }

private:
    QString m_report;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    if (argc < 2)
        return 2;
    DropTarget target(QString::fromLocal8Bit(argv[1]));
    if (argc >= 4)
        target.move(QString::fromLocal8Bit(argv[2]).toInt(), QString::fromLocal8Bit(argv[3]).toInt());
    target.show();
    return application.exec();
}
