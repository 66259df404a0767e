// A window with one text field, WM_CLASS "tavrelin-receiver", that reports the field's text whenever it changes,
// so that an end-to-end test sees what was pasted into it: the whole text into the file given (replaced each time),
// or, without a file or with "-", one line per change on standard output.
//
//     tavrelin-receiver [--output <file>|-]
#include <QApplication>
#include <QCommandLineParser>
#include <QLineEdit>
#include <QSaveFile>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tavrelin-receiver"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A window that reports what is typed or pasted into it."));
    parser.addHelpOption();
    const QCommandLineOption output(QStringLiteral("output"),
                                    QStringLiteral("Write the field's text to <file> (\"-\": standard output)."),
                                    QStringLiteral("file"));
    parser.addOption(output);
    parser.process(application);
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "tavrelin-receiver: unexpected argument %s\n",
                     qPrintable(parser.positionalArguments().first()));
        return 2;
    }
    const QString outputPath = parser.value(output);
    const bool toStandardOutput = outputPath.isEmpty() || outputPath == QLatin1String("-");

    QWidget window;
    window.setWindowTitle(QStringLiteral("Tavrelin Receiver"));
    auto *layout = new QVBoxLayout(&window);
    auto *field = new QLineEdit(&window);
    layout->addWidget(field);
    window.resize(480, 80);

    auto write = [outputPath, toStandardOutput](const QString &text) {
        if (toStandardOutput) {
            const QByteArray line = text.toUtf8() + '\n';
            std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
            std::fflush(stdout);
            return;
        }
        QSaveFile file(outputPath);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(text.toUtf8());
            file.commit();
        }
    };
    QObject::connect(field, &QLineEdit::textChanged, &window, write);
    if (!toStandardOutput)
        write(QString());
    window.show();
    field->setFocus();
    return application.exec();
}
