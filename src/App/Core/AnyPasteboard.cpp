/*
 * Builds the shared constants of the capture code as function-local statics, whose initialisation
 * C++ makes thread-safe. Callers get references that stay valid until the program's static objects
 * are destroyed.
 */
#include "App/Core/AnyPasteboard.h"

#include "Platform/Logger.h"

#ifndef TAVRELIN_SUPPORT_ADDRESS
// Applies only when the build defines no address of its own.
#define TAVRELIN_SUPPORT_ADDRESS "support@tavrelin.app"
#endif

namespace {
QUrl configuredLink(const char *address)
{
    const QUrl url(QString::fromLatin1(address), QUrl::StrictMode);
    // A bare host name parses as a valid relative URL, so the scheme is checked as well. Release
    // builds compile the assertion out.
    Q_ASSERT_X(url.isValid() && !url.scheme().isEmpty(), "AnyPasteboard", address);
    return url;
}
} // namespace

const Logger &AnyPasteboard::logger()
{
    static const Logger log(QStringLiteral("AnyPasteboard"));
    return log;
}

const QRegularExpression &AnyPasteboard::hexColorPattern()
{
    // Compiled here, once, so that threads matching it later only read it.
    static const QRegularExpression pattern = [] {
        // "#1a2B3c" matches and captures "1a2B3c"; the three-digit "#fff" does not match.
        QRegularExpression compiled(QStringLiteral("^#?([0-9a-fA-F]{6})$"));
        compiled.optimize();
        Q_ASSERT(compiled.isValid());
        return compiled;
    }();
    return pattern;
}

const QUrl &AnyPasteboard::appStorePageURL()
{
    static const QUrl url = configuredLink("https://flathub.org/apps/app.tavrelin.Tavrelin");
    return url;
}

const QUrl &AnyPasteboard::homepageURL()
{
    static const QUrl url = configuredLink("https://tavrelin.app/");
    return url;
}

const QString &AnyPasteboard::supportAddress()
{
    static const QString address = QStringLiteral(TAVRELIN_SUPPORT_ADDRESS);
    return address;
}

const QUrl &AnyPasteboard::privacyPolicyURL()
{
    static const QUrl url = configuredLink("https://tavrelin.app/privacy");
    return url;
}

const QUrl &AnyPasteboard::moreAppsURL()
{
    static const QUrl url = configuredLink("https://tavrelin.app/apps");
    return url;
}
