#pragma once
// The shared globals of the capture code: its logger, the pattern of colour texts, the program's web links and
// its support address.
// Each is made once on first use and may be used from any thread.
#include <QRegularExpression>
#include <QUrl>

class Logger;

class AnyPasteboard
{
public:
    // Category "AnyPasteboard": item creation and checksums.
    static const Logger &logger();
    // "^#?([0-9a-fA-F]{6})$": six hexadecimal digits, optionally after one "#"; group 1 holds the digits.
    static const QRegularExpression &hexColorPattern();

    static const QUrl &appStorePageURL();
    static const QUrl &homepageURL();
    static const QUrl &privacyPolicyURL();
    // The page of the maker's other applications.
    static const QUrl &moreAppsURL();
    // The address support e-mails go to (the build's TAVRELIN_SUPPORT_ADDRESS).
    static const QString &supportAddress();
};
