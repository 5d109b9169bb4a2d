#pragma once
// QtSounds: the call tones through QAudioSink. The tones are synthesised (media/Tones) when a
// sound is first played, at a rate the speaker takes; a playing sound keeps itself alive until
// it ends or is stopped, so a caller may drop the channel of a tone that plays once.

#include "platform/Sounds.h"

#include <QAudioFormat>
#include <QByteArray>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quillo {

class QtSoundChannel;

class QtSounds final : public Sounds {
public:
    QtSounds();
    ~QtSounds() override;

    // Nothing when the sound is unknown or there is no speaker to play it.
    std::shared_ptr<SoundChannel> play(const std::string& sound, bool loop) override;

    // One cycle of a tone's samples at a rate, empty when the name is unknown.
    static std::vector<std::int16_t> samplesOf(const std::string& sound, int sampleRate);

private:
    void prune();

    std::map<std::string, QByteArray> m_pcm;
    std::vector<std::shared_ptr<QtSoundChannel>> m_playing;
};

} // namespace quillo
