#pragma once

#include <QString>
#include <functional>

#include "platform/Sound.h"

// Wave output: the number of output devices and asynchronous playback.
namespace platform {

// Starts playing the file and returns at once; failures are swallowed.
void PlayWaveAsync(const QString& path);

struct SoundBackend {
    std::function<int()> deviceCount;
    std::function<void(const QString&)> play;
};
// Replaces the audio output (tests count what would have played); an empty
// backend restores the real one.
void SetSoundBackend(SoundBackend backend);

}  // namespace platform

// Plays a warning file without waiting; silent without an audio output; never fails.
void PlayWarningSound(const QString& path);
