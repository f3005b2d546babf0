#include "platform/Sound.h"

#include <windows.h>
#include <mmsystem.h>

#include "platform/windows/Text.h"

namespace platform {

int WaveOutDeviceCount() { return static_cast<int>(::waveOutGetNumDevs()); }

void PlayWaveFile(const std::string& path) {
    // Without an output there is nothing to play on; a missing file plays no
    // default sound in its place.
    if (WaveOutDeviceCount() == 0) return;
    if (windows::IsNtFamily()) {
        ::PlaySoundW(windows::Wide(path).c_str(), nullptr,
                     SND_FILENAME | SND_ASYNC | SND_NODEFAULT);
    } else {
        ::sndPlaySoundA(windows::Ansi(path).c_str(), SND_ASYNC | SND_NODEFAULT);
    }
}

}  // namespace platform
