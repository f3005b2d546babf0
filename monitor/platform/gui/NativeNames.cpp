#include "platform/gui/NativeNames.h"

#include <QByteArray>

namespace {

constexpr char16_t kKeptByteBase = 0xDC00;

// The length of the UTF-8 sequence that starts at bytes[i], or 0 when the
// bytes there are no valid sequence (a stray, overlong or cut sequence, or a
// surrogate).
int SequenceLength(const unsigned char* bytes, qsizetype i, qsizetype size) {
    const unsigned char lead = bytes[i];
    int length = 0;
    char32_t code = 0;
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    if (i + length > size) return 0;
    for (int k = 1; k < length; ++k) {
        const unsigned char next = bytes[i + k];
        if ((next & 0xC0) != 0x80) return 0;
        code = (code << 6) | (next & 0x3F);
    }
    if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF)))
        return 0;
    if (code >= 0xD800 && code <= 0xDFFF) return 0;
    return length;
}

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
        const int length = SequenceLength(data, i, bytes.size());
        if (length == 0) {
            text += QChar(static_cast<char16_t>(kKeptByteBase + data[i]));
            ++i;
            continue;
        }
        text += QString::fromUtf8(bytes.constData() + i, length);
        i += length;
    }
    return text;
}

std::string NativePath(const QString& path) {
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(path.size()));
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
