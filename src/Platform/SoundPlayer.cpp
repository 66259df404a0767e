/*
 * Resolves a sound name to a URL and starts it through one cached QSoundEffect per URL. play gives
 * up when soundURL finds nothing or no output device exists, and otherwise creates or reuses the
 * effect. A missing output and a failed effect share m_silenceLogged, so a player logs one such
 * message at most.
 */
#include "Platform/SoundPlayer.h"

#include "Platform/Logger.h"

#include <QAudioDevice>
#include <QDir>
#include <QFileInfo>
#include <QMediaDevices>
#include <QSoundEffect>

namespace {

const Logger &logger()
{
    static const Logger log(QStringLiteral("SoundPlayer"));
    return log;
}

const QString bundledFolder = QStringLiteral(":/sounds/");

} // namespace

SoundPlayer::SoundPlayer(QObject *parent) : QObject(parent) {}

SoundPlayer::~SoundPlayer() = default;

QStringList SoundPlayer::bundledSoundNames()
{
    QStringList names;
    for (const QFileInfo &file : QDir(bundledFolder).entryInfoList({QStringLiteral("*.wav")}, QDir::Files, QDir::Name))
        names.append(file.completeBaseName());
    return names;
}

QUrl SoundPlayer::soundURL(const QString &name)
{
    if (name.isEmpty())
        return {};
    // A name with a slash skips the bundled lookup and is judged as a path below. QFileInfo needs
    // the ":/" spelling of a resource, a QUrl the "qrc:/" one.
    if (!name.contains(QLatin1Char('/')) && QFileInfo::exists(bundledFolder + name + QStringLiteral(".wav")))
        return QUrl(QStringLiteral("qrc:/sounds/") + name + QStringLiteral(".wav"));
    const QFileInfo file(name);
    if (file.isAbsolute() && file.isFile() && file.isReadable())
        return QUrl::fromLocalFile(file.absoluteFilePath());
    return {};
}

bool SoundPlayer::play(const QString &name, float volume)
{
    const QUrl url = soundURL(name);
    if (url.isEmpty())
        return false;
    if (QMediaDevices::audioOutputs().isEmpty()) {
        if (!m_silenceLogged) {
            logger().info("No audio output: copy sounds stay silent");
            m_silenceLogged = true;
        }
        return false;
    }
    // The reference stores a new effect straight into the hash. The lambda below captures the
    // pointer's value, so later rehashing does not affect it.
    QSoundEffect *&effect = m_effects[url];
    if (!effect) {
        effect = new QSoundEffect(this);
        connect(effect, &QSoundEffect::statusChanged, this, [this, effect] {
            if (effect->status() == QSoundEffect::Error && !m_silenceLogged) {
                logger().info("A copy sound could not be played");
                m_silenceLogged = true;
            }
        });
        effect->setSource(url);
    }
    effect->setVolume(qBound(0.0f, volume, 1.0f));
    // A sound still loading starts as soon as it is loaded.
    effect->play();
    return true;
}
