#include "platform/gui/Sound.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QTimer>
#include <QUrl>

namespace platform {
namespace {

constexpr int kLongestWarningMs = 30000;

SoundBackend& Backend() {
    static SoundBackend backend;
    return backend;
}

int QtDeviceCount() { return static_cast<int>(QMediaDevices::audioOutputs().size()); }

// The effect belongs to the application object and deletes itself once it has
// played or failed, so a warning never blocks the tick and never leaks.
void QtPlay(const QString& path) {
    QCoreApplication* app = QCoreApplication::instance();
    // Without an output the effect would wait for an end that never comes.
    if (app == nullptr || QtDeviceCount() == 0) return;
    auto* effect = new QSoundEffect(app);
    auto release = [effect] {
        if (effect->status() == QSoundEffect::Error ||
            (effect->status() == QSoundEffect::Ready && !effect->isPlaying())) {
            effect->disconnect();
            effect->deleteLater();
        }
    };
    QObject::connect(effect, &QSoundEffect::statusChanged, effect, [effect, release] {
        if (effect->status() == QSoundEffect::Ready && !effect->isPlaying()) {
            effect->play();
            return;
        }
        release();
    });
    QObject::connect(effect, &QSoundEffect::playingChanged, effect, release);
    // A device that never reports the end of playback must not keep it forever.
    QTimer::singleShot(kLongestWarningMs, effect, &QObject::deleteLater);
    effect->setSource(QUrl::fromLocalFile(path));
    if (effect->status() == QSoundEffect::Ready) effect->play();
}

}  // namespace

int WaveOutDeviceCount() {
    const SoundBackend& backend = Backend();
    return backend.deviceCount ? backend.deviceCount() : QtDeviceCount();
}

void PlayWaveAsync(const QString& path) {
    const SoundBackend& backend = Backend();
    if (backend.play) {
        backend.play(path);
        return;
    }
    QtPlay(path);
}

void PlayWaveFile(const std::string& path) { PlayWaveAsync(QString::fromStdString(path)); }

void SetSoundBackend(SoundBackend backend) { Backend() = std::move(backend); }

}  // namespace platform

void PlayWarningSound(const QString& path) {
    try {
        if (platform::WaveOutDeviceCount() > 0) platform::PlayWaveAsync(path);
    } catch (...) {
    }
}
