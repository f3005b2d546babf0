// Writes a warning sound: a few short sine beeps as a 16-bit mono PCM wave file.
//   make_wav OUTPUT FREQUENCY_HZ BEEPS
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace {

// Every length in samples below is seconds times this rate, and the header states the same rate,
// so changing it keeps pitch and duration.
constexpr int kSampleRate = 22050;
constexpr double kBeepSeconds = 0.12;
constexpr double kGapSeconds = 0.08;
constexpr double kFadeSeconds = 0.006;  // soft edges, so the beeps do not click
// The peak is about 14745, under half of the 16-bit range, so a rounded sample always fits
// std::int16_t.
constexpr double kAmplitude = 0.45 * 32767;

// Lowest byte first, as the wave format wants whatever the host's byte order: 22050 (0x5622) in 4
// bytes gives 22 56 00 00.
void PutLE(std::vector<char>& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::vector<std::int16_t> Beeps(double frequency, int beeps) {
    const int beepSamples = static_cast<int>(kBeepSeconds * kSampleRate);
    const int gapSamples = static_cast<int>(kGapSeconds * kSampleRate);
    // The cast drops the fraction: 0.006 * 22050 = 132.3 becomes 132 samples.
    const int fadeSamples = static_cast<int>(kFadeSeconds * kSampleRate);
    std::vector<std::int16_t> samples;
    for (int b = 0; b < beeps; ++b) {
        for (int i = 0; i < beepSamples; ++i) {
            double envelope = 1.0;
            // Rises linearly from 0, so sample 66 of 132 has half the volume; the mirrored fall
            // below ends at 1/132.
            if (i < fadeSamples) envelope = static_cast<double>(i) / fadeSamples;
            if (beepSamples - i < fadeSamples)
                envelope = static_cast<double>(beepSamples - i) / fadeSamples;
            const double t = static_cast<double>(i) / kSampleRate;
            samples.push_back(static_cast<std::int16_t>(std::lround(
                kAmplitude * envelope * std::sin(2 * std::numbers::pi * frequency * t))));
        }
        // The gap follows the last beep too, so the sound ends in silence.
        samples.insert(samples.end(), gapSamples, 0);
    }
    return samples;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_wav OUTPUT FREQUENCY_HZ BEEPS\n");
        return 2;
    }
    const double frequency = std::atof(argv[2]);
    const int beeps = std::atoi(argv[3]);
    // Text that is no number reads as 0 and is refused here. A tone at or above half the sample
    // rate, 11025 Hz, cannot be represented, and 20 beeps keep the sound to about 4 seconds.
    if (frequency <= 0 || frequency >= kSampleRate / 2.0 || beeps <= 0 || beeps > 20) {
        std::fprintf(stderr, "make_wav: frequency or number of beeps out of range\n");
        return 2;
    }

    const std::vector<std::int16_t> samples = Beeps(frequency, beeps);
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
    std::vector<char> file;
    file.insert(file.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
    // for the data chunk's header make 36.
    PutLE(file, 36 + dataBytes, 4);
    file.insert(file.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    PutLE(file, 16, 4);               // format chunk size
    PutLE(file, 1, 2);                // PCM
    PutLE(file, 1, 2);                // mono
    PutLE(file, kSampleRate, 4);      // samples per second
    PutLE(file, kSampleRate * 2, 4);  // bytes per second
    PutLE(file, 2, 2);                // block align
    PutLE(file, 16, 2);               // bits per sample
    file.insert(file.end(), {'d', 'a', 't', 'a'});
    PutLE(file, dataBytes, 4);
    // Going through the unsigned type keeps the two's complement bits: -2 becomes 0xFFFE, written
    // FE FF.
    for (std::int16_t s : samples) PutLE(file, static_cast<std::uint16_t>(s), 2);

    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(file.data(), static_cast<std::streamsize>(file.size()));
    if (!out) {
        std::fprintf(stderr, "make_wav: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
