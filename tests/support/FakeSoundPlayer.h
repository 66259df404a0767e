#pragma once
// Records the sounds the code under test plays instead of playing them.

#include "Platform/SoundPlayer.h"

#include <QList>
#include <QPair>

class FakeSoundPlayer : public SoundPlayer
{
    Q_OBJECT
public:
    using SoundPlayer::SoundPlayer;

    // Answers as the real player does for the name, without an audio output being needed.
    bool play(const QString &name, float volume) override
    {
        if (soundURL(name).isEmpty())
            return false;
        played.append({name, volume});
        return true;
    }

    QList<QPair<QString, float>> played;
};
