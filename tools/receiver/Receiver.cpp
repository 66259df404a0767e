// A window with one text field, WM_CLASS "tavrelin-receiver", that writes the field's text to a file whenever it
// changes, so that an end-to-end test sees what was pasted into it.
//
//     tavrelin-receiver --output <file>
#include <QApplication>
#include <QLineEdit>
#include <QSaveFile>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tavrelin-receiver"));
    const QStringList arguments = application.arguments();
    const QString outputPath = arguments.value(arguments.indexOf(QStringLiteral("--output")) + 1);

    QWidget window;
    window.setWindowTitle(QStringLiteral("Tavrelin Receiver"));
    auto *layout = new QVBoxLayout(&window);
    auto *field = new QLineEdit(&window);
    layout->addWidget(field);
    window.resize(480, 80);

    auto write = [outputPath](const QString &text) {
        QSaveFile file(outputPath);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(text.toUtf8());
            file.commit();
        }
    };
    QObject::connect(field, &QLineEdit::textChanged, &window, write);
    write(QString());
    window.show();
    field->setFocus();
    return application.exec();
}
