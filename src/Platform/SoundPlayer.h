#pragma once
// Plays the copy sound: a bundled sound by name, or a sound file at a path. Without an audio output it stays
// silent; that is no error.

#include <QHash>
#include <QObject>
#include <QStringList>
#include <QUrl>

class QSoundEffect;

class SoundPlayer : public QObject
{
    Q_OBJECT
public:
    explicit SoundPlayer(QObject *parent = nullptr);
    ~SoundPlayer() override;

    static QStringList bundledSoundNames();
    // A bundled sound of that name, else a readable file at that path; an empty address when neither.
    static QUrl soundURL(const QString &name);

    // Starts the sound at the volume (0 to 1) and returns at once; answers whether a sound was started.
    virtual bool play(const QString &name, float volume);

private:
    QHash<QUrl, QSoundEffect *> m_effects;
    bool m_silenceLogged = false;
};
