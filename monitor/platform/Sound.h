#pragma once

#include <string>

// Wave output: the number of output devices, and playback that returns at
// once. On Windows the multimedia functions (waveOutGetNumDevs,
// sndPlaySound); on Linux the windows' sound piece (platform/gui/Sound.h),
// since playing needs Qt Multimedia there.
namespace platform {

int WaveOutDeviceCount();
// Starts playing the file and returns at once; failures are swallowed.
void PlayWaveFile(const std::string& path);

}  // namespace platform
