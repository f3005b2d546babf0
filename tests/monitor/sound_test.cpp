/*
 * Checks the two warning sounds at three levels: the wave files themselves, playback on the real
 * output, and the replaceable backend in front of it. For the files, ReadWave parses the bytes
 * into a Wave and Analyse reduces its samples to a beep count and a pitch, so that the two
 * warnings are known to sound different. The playback tests go through PlayWaveAsync and
 * PlayWarningSound and then watch the QSoundEffect children of the application object. The backend
 * outlives the call that sets it, so tests set the one they need first and finish by passing an
 * empty one.
 */
#include "platform/gui/Sound.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QSoundEffect>
#include <QTemporaryDir>
#include <cmath>
#include <cstdint>
#include <vector>

#include "store/Quota.h"

namespace {

struct Wave {
    int channels = 0;
    int sampleRate = 0;
    int bitsPerSample = 0;
    std::vector<std::int16_t> samples;
};

// Builds the value from the highest byte down, so the bytes 2C 01 give 0x012C, or 300. The cast to
// an unsigned byte keeps values from 0x80 up from being sign-extended into the result.
std::uint32_t ReadLE(const QByteArray& bytes, int at, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | static_cast<std::uint8_t>(bytes[at + i]);
    return value;
}

// Accepts only the plain layout with a 44-byte header: "fmt " at 12, format 1 (PCM) at 20 and
// "data" at 36, with nothing after the samples. Samples are appended, so the caller passes a fresh
// Wave.
bool ReadWave(const QString& path, Wave& wave) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = file.readAll();
    if (bytes.size() < 44 || bytes.left(4) != "RIFF" || bytes.mid(8, 4) != "WAVE") return false;
    // The RIFF size leaves out its own eight leading bytes, the tag and the size field.
    if (ReadLE(bytes, 4, 4) != static_cast<std::uint32_t>(bytes.size() - 8)) return false;
    if (bytes.mid(12, 4) != "fmt " || ReadLE(bytes, 20, 2) != 1) return false;
    wave.channels = static_cast<int>(ReadLE(bytes, 22, 2));
    wave.sampleRate = static_cast<int>(ReadLE(bytes, 24, 4));
    wave.bitsPerSample = static_cast<int>(ReadLE(bytes, 34, 2));
    if (bytes.mid(36, 4) != "data") return false;
    const int dataBytes = static_cast<int>(ReadLE(bytes, 40, 4));
    if (44 + dataBytes != bytes.size()) return false;
    for (int at = 44; at < bytes.size(); at += 2)
        wave.samples.push_back(static_cast<std::int16_t>(ReadLE(bytes, at, 2)));
    return true;
}

// Stretches of sound separated by silence, and the zero crossings in them.
struct Beeps {
    int count = 0;
    double frequency = 0;
};

// A beep starts at a loud sample that follows at least silenceRun quiet ones. The shorter dips
// inside a tone, where the wave passes through zero, therefore do not split it.
Beeps Analyse(const Wave& wave) {
    Beeps beeps;
    const int silenceRun = wave.sampleRate / 100;  // 10 ms of quiet separates two beeps
    // Starting as if silence had gone before lets a sound at the very first sample count as a
    // beep.
    int quiet = silenceRun;
    int crossings = 0;
    int soundSamples = 0;
    for (std::size_t i = 0; i < wave.samples.size(); ++i) {
        const bool loud = std::abs(wave.samples[i]) > 200;
        if (loud) {
            if (quiet >= silenceRun) ++beeps.count;
            quiet = 0;
        } else {
            ++quiet;
        }
        if (quiet < silenceRun) ++soundSamples;
        if (i > 0 && (wave.samples[i - 1] < 0) != (wave.samples[i] < 0)) ++crossings;
    }
    // A tone crosses zero twice per cycle: 400 crossings in 4000 samples at 20000 per second are
    // 200 cycles in 0.2 s, so 1000 Hz.
    if (soundSamples > 0) beeps.frequency = crossings / 2.0 * wave.sampleRate / soundSamples;
    return beeps;
}

QString ProgramFile(const char* name) {
    return QStringLiteral(BYTEWELL_PROGRAM_DIR "/") + QLatin1String(name);
}

TEST(WarningSounds, AreShortPcmBeepsTwoForThirtyAndThreeHigherForFifteenPercent) {
    Wave thirty;
    Wave fifteen;
    ASSERT_TRUE(ReadWave(ProgramFile("30Percent.wav"), thirty));
    ASSERT_TRUE(ReadWave(ProgramFile("15Percent.wav"), fifteen));
    for (const Wave* wave : {&thirty, &fifteen}) {
        EXPECT_EQ(wave->channels, 1);
        EXPECT_EQ(wave->bitsPerSample, 16);
        EXPECT_GT(wave->sampleRate, 8000);
        EXPECT_LT(wave->samples.size(), static_cast<std::size_t>(wave->sampleRate));  // under 1 s
    }
    const Beeps thirtyBeeps = Analyse(thirty);
    const Beeps fifteenBeeps = Analyse(fifteen);
    EXPECT_EQ(thirtyBeeps.count, 2);
    EXPECT_EQ(fifteenBeeps.count, 3);
    EXPECT_GT(fifteenBeeps.frequency, thirtyBeeps.frequency * 1.2);
}

class RealSoundOutput : public ::testing::Test {
  protected:
    void SetUp() override { platform::SetSoundBackend({}); }
    void TearDown() override { platform::SetSoundBackend({}); }
};

TEST_F(RealSoundOutput, PlaysWithoutBlockingAndSurvivesMissingFilesAndDevices) {
    EXPECT_GE(platform::WaveOutDeviceCount(), 0);
    QTemporaryDir dir;
    QFile notAWave(dir.filePath(QStringLiteral("broken.wav")));
    ASSERT_TRUE(notAWave.open(QIODevice::WriteOnly));
    notAWave.write("not a wave file at all");
    notAWave.close();

    for (const QString& path : {ProgramFile("30Percent.wav"), ProgramFile("15Percent.wav"),
                                dir.filePath(QStringLiteral("missing.wav")), notAWave.fileName()}) {
        platform::PlayWaveAsync(path);
        PlayWarningSound(path);
    }
    // The calls returned with their sounds still pending, and each player goes
    // once it has played or failed; without an output none is made.
    EXPECT_EQ(QCoreApplication::instance()->findChildren<QSoundEffect*>().isEmpty(),
              platform::WaveOutDeviceCount() == 0);
    QElapsedTimer waited;
    waited.start();
    while (!QCoreApplication::instance()->findChildren<QSoundEffect*>().isEmpty() &&
           waited.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents alone does not carry out a deleteLater requested outside a running event
        // loop, so the finished players would stay children until the time ran out.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_TRUE(QCoreApplication::instance()->findChildren<QSoundEffect*>().isEmpty());
}

TEST(SoundBackendSeam, ReplacesDeviceCountAndPlaybackAndRestoresTheRealOutput) {
    std::vector<QString> played;
    platform::SetSoundBackend(
        {[] { return 3; }, [&played](const QString& p) { played.push_back(p); }});
    EXPECT_EQ(platform::WaveOutDeviceCount(), 3);
    PlayWarningSound(QStringLiteral("/x/15Percent.wav"));
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0], QStringLiteral("/x/15Percent.wav"));

    platform::SetSoundBackend(
        {[] { return 0; }, [&played](const QString& p) { played.push_back(p); }});
    PlayWarningSound(QStringLiteral("/x/30Percent.wav"));
    EXPECT_EQ(played.size(), 1u) << "no device: nothing is played";

    // A backend that throws stands for a busy device: the warning may be lost, but the exception
    // must not reach the caller.
    platform::SetSoundBackend(
        {[] { return 1; }, [](const QString&) { throw std::runtime_error("busy"); }});
    EXPECT_NO_THROW(PlayWarningSound(QStringLiteral("/x/30Percent.wav")));
    platform::SetSoundBackend({});
}

}  // namespace
