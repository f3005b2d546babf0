/*
 * Carries names between raw bytes and QString: ArgumentText maps a byte that is not UTF-8 to a
 * lone low surrogate, and NativePath maps it back, encoding the runs in between as UTF-8.
 */
#include "platform/gui/NativeNames.h"

#include <QByteArray>
#include <string_view>

#include "platform/Utf8.h"

namespace {

constexpr char16_t kKeptByteBase = 0xDC00;

// A low surrogate after a high one is half of an ordinary character and must reach toUtf8 together
// with its partner, so it does not count as a kept byte.
bool IsKeptByte(const QString& text, qsizetype i) {
    const char16_t unit = text[i].unicode();
    return unit >= kKeptByteBase + 0x80 && unit <= kKeptByteBase + 0xFF &&
           (i == 0 || !text[i - 1].isHighSurrogate());
}

}  // namespace

QString ArgumentText(const char* argument) {
    const QByteArray bytes(argument);
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    QString text;
    text.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size();) {
        const std::size_t length = platform::Utf8SequenceLength(
            std::string_view(bytes.constData() + i, static_cast<std::size_t>(bytes.size() - i)));
        if (length == 0) {
            // A stray byte 0xE9 becomes U+DCE9, and NativePath subtracts the base to get 0xE9
            // again. Only this one byte is skipped, so decoding resumes right behind it.
            text += QChar(static_cast<char16_t>(kKeptByteBase + data[i]));
            ++i;
            continue;
        }
        text += QString::fromUtf8(bytes.constData() + i, static_cast<qsizetype>(length));
        i += static_cast<qsizetype>(length);
    }
    return text;
}

std::string NativePath(const QString& path) {
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(path.size()));
    // Start of the run not yet written; it moves past each kept byte.
    qsizetype from = 0;
    for (qsizetype i = 0; i < path.size(); ++i) {
        if (!IsKeptByte(path, i)) continue;
        bytes += QStringView(path).mid(from, i - from).toUtf8().toStdString();
        bytes += static_cast<char>(path[i].unicode() - kKeptByteBase);
        from = i + 1;
    }
    bytes += QStringView(path).mid(from).toUtf8().toStdString();
    return bytes;
}
