// The settings store: the application group's suite, the defaults registered at every start, the environment
// overrides and legacy migrations that follow them, and the small helpers the windows and the support mail use.
// Keys are SettingsKey and ShortcutKey raw values; read settings where they are used:
//
//     if (sharedDefaults().boolForKey(SettingsKey::enableSync)) ...
#pragma once

#include "App/Core/SettingsKey.h"
#include "App/Core/ShortcutKey.h"
#include "Platform/UserDefaults.h"

#include <QProcessEnvironment>
#include <QRectF>
#include <QVariantMap>
#include <optional>

// The application group's suite, shared by every subsystem (Platform::shared().sharedDefaults()).
UserDefaults &sharedDefaults();

// What registerDefaultSettings() registers: the plain defaults, the two modifier masks and the four recorded
// shortcuts that have defaults.
QVariantMap defaultSettings();

// Once per start, before launch finishes: registers defaultSettings(), applies the environment overrides,
// then migrates pasteAsPlainText to pasteTextOption and appearNearMouseCursor to appearPosition.
void registerDefaultSettings(const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());

// A variable named like a settings key sets it: "false" and "true" as Booleans, an empty value removes the key,
// a decimal integer in the signed 64-bit range as an integer, anything else as text. Other variables are ignored.
void applyEnvironmentOverrides(const QProcessEnvironment &environment);

// The rectangle text form "{{x, y}, {w, h}}", and its lenient reading (numbers in order, missing ones 0).
QString stringFromRect(const QRectF &rect);
QRectF rectFromString(QStringView text);
// Stores the rectangle's text form under key, or removes key when there is no rectangle.
void setRect(const std::optional<QRectF> &rect, SettingsKey key);
// The rectangle stored under key, none when the key holds no text.
std::optional<QRectF> rectForKey(SettingsKey key);

// True when the suite answers any value for key: stored, set at launch or registered.
bool hasValue(SettingsKey key);

// Writes AppSettings.txt (one "key: value" line per exported setting that has a value) into the private
// temporary folder, mode 0600, and returns its path; a failed write is logged and the path returned anyway, and without a private
// temporary folder nothing is written and the path is empty.
QString exportSettingsText();
// The text exportSettingsText() writes.
QString settingsText();

// The capture interval to use: the stored monitorPasteboardInterval when it is a positive number (a number, or
// text that reads wholly as one), else the registered 0.5, so that 0, negative or garbage never makes the
// capture timer spin.
double effectiveMonitorPasteboardInterval();
