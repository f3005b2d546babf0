// Draws the uninstaller's pictures and writes them as Windows resource files: the bitmaps
// "BANNER" (502 x 64) and "WATERMARK" (189 x 316) and the icons for the program and the three
// stage rows, all with 256-colour palettes, so Windows 95 shows them as well as later systems.
// A host tool of the build with no dependencies: every picture is a function of the position,
// sampled 4 x 4 times per pixel for smooth edges, then reduced to its own palette.
//
//   make_artwork OUTPUT_FOLDER
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

struct Rgba {
    double r = 0, g = 0, b = 0, a = 0;  // straight colour, 0..1
};

Rgba Hex(uint32_t rgb, double a = 1.0) {
    return {((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, a};
}

// "over" compositing of top onto bottom.
Rgba Over(const Rgba& top, const Rgba& bottom) {
    double a = top.a + bottom.a * (1 - top.a);
    if (a <= 0) return {};
    auto mix = [&](double t, double b) { return (t * top.a + b * bottom.a * (1 - top.a)) / a; };
    return {mix(top.r, bottom.r), mix(top.g, bottom.g), mix(top.b, bottom.b), a};
}

Rgba Lerp(const Rgba& x, const Rgba& y, double t) {
    t = std::clamp(t, 0.0, 1.0);
    return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t,
            x.a + (y.a - x.a) * t};
}

// Coverage helpers: 1 inside the shape, 0 outside, evaluated per sample.
bool InCircle(double x, double y, double cx, double cy, double r) {
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
}
bool InRing(double x, double y, double cx, double cy, double r, double width) {
    double d = std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy));
    return d <= r && d >= r - width;
}
// A segment with round ends (a thick stroke).
bool InStroke(double x, double y, double x0, double y0, double x1, double y1, double width) {
    double dx = x1 - x0, dy = y1 - y0;
    double t = std::clamp(((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    double px = x0 + t * dx - x, py = y0 + t * dy - y;
    return px * px + py * py <= width * width / 4;
}
bool InPolygon(double x, double y, const std::vector<std::array<double, 2>>& p) {
    bool inside = false;
    for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
        if ((p[i][1] > y) != (p[j][1] > y) &&
            x < (p[j][0] - p[i][0]) * (y - p[i][1]) / (p[j][1] - p[i][1]) + p[i][0])
            inside = !inside;
    }
    return inside;
}
bool InRoundRect(double x, double y, double l, double t, double r, double b, double radius) {
    if (x < l || x > r || y < t || y > b) return false;
    double cx = std::clamp(x, l + radius, r - radius), cy = std::clamp(y, t + radius, b - radius);
    return InCircle(x, y, cx, cy, radius);
}

// The emblem shared by the pictures: an open carton with an arrow leaving it up and to the
// right, in a unit square (0..1); returns the colour at (x, y) or a transparent one.
Rgba Emblem(double x, double y, const Rgba& box, const Rgba& side, const Rgba& arrow) {
    Rgba c{};
    // Carton: front face, side face, and the open flaps.
    if (InPolygon(x, y, {{0.12, 0.48}, {0.56, 0.48}, {0.56, 0.92}, {0.12, 0.92}})) c = box;
    if (InPolygon(x, y, {{0.56, 0.48}, {0.80, 0.38}, {0.80, 0.80}, {0.56, 0.92}})) c = side;
    if (InPolygon(x, y, {{0.12, 0.48}, {0.04, 0.34}, {0.46, 0.34}, {0.56, 0.48}}))
        c = Lerp(box, Hex(0xFFFFFF), 0.25);
    if (InPolygon(x, y, {{0.56, 0.48}, {0.80, 0.38}, {0.92, 0.28}, {0.66, 0.36}}))
        c = Lerp(side, Hex(0xFFFFFF), 0.2);
    // Arrow: a shaft from inside the carton, head at the upper right.
    if (InStroke(x, y, 0.36, 0.62, 0.72, 0.20, 0.13)) c = arrow;
    if (InPolygon(x, y, {{0.90, 0.02}, {0.86, 0.36}, {0.56, 0.10}})) c = arrow;
    return c;
}

using Scene = std::function<Rgba(double x, double y)>;

struct Image {
    int width = 0, height = 0;
    std::vector<Rgba> pixels;  // top-down
};

Image Render(int width, int height, const Scene& scene) {
    constexpr int kSamples = 4;
    Image image{width, height, std::vector<Rgba>(size_t(width) * height)};
    for (int py = 0; py < height; ++py) {
        for (int px = 0; px < width; ++px) {
            double r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    Rgba c = scene(px + (sx + 0.5) / kSamples, py + (sy + 0.5) / kSamples);
                    r += c.r * c.a;
                    g += c.g * c.a;
                    b += c.b * c.a;
                    a += c.a;
                }
            }
            Rgba& out = image.pixels[size_t(py) * width + px];
            out.a = a / (kSamples * kSamples);
            if (a > 0) out = {r / a, g / a, b / a, out.a};
        }
    }
    return image;
}

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
};

// Median cut over an 18-bit histogram of the colours of every image given.
std::vector<Rgb> MakePalette(const std::vector<std::vector<Rgb>>& sets, size_t size) {
    std::vector<uint32_t> count(1 << 18, 0);
    for (const auto& set : sets)
        for (const Rgb& c : set) ++count[(c.r >> 2) << 12 | (c.g >> 2) << 6 | (c.b >> 2)];
    std::vector<uint32_t> colours;
    for (uint32_t i = 0; i < count.size(); ++i)
        if (count[i]) colours.push_back(i);
    auto channel = [](uint32_t c, int k) { return int(c >> (12 - 6 * k)) & 63; };
    struct Box {
        size_t begin, end;
    };
    std::vector<Box> boxes{{0, colours.size()}};
    while (boxes.size() < size) {
        // Split the box with the widest channel range that holds more than one colour.
        int best = -1, bestRange = 0, bestChannel = 0;
        for (size_t i = 0; i < boxes.size(); ++i) {
            if (boxes[i].end - boxes[i].begin < 2) continue;
            for (int k = 0; k < 3; ++k) {
                int lo = 63, hi = 0;
                for (size_t j = boxes[i].begin; j < boxes[i].end; ++j) {
                    lo = std::min(lo, channel(colours[j], k));
                    hi = std::max(hi, channel(colours[j], k));
                }
                if (hi - lo > bestRange) best = int(i), bestRange = hi - lo, bestChannel = k;
            }
        }
        if (best < 0) break;
        Box box = boxes[best];
        std::sort(colours.begin() + box.begin, colours.begin() + box.end,
                  [&](uint32_t x, uint32_t y) {
                      return channel(x, bestChannel) < channel(y, bestChannel);
                  });
        uint64_t total = 0, half = 0;
        for (size_t j = box.begin; j < box.end; ++j) total += count[colours[j]];
        size_t cut = box.begin + 1;
        for (size_t j = box.begin; j < box.end - 1; ++j) {
            half += count[colours[j]];
            cut = j + 1;
            if (half * 2 >= total) break;
        }
        boxes[best] = {box.begin, cut};
        boxes.push_back({cut, box.end});
    }
    std::vector<Rgb> palette;
    for (const Box& box : boxes) {
        double r = 0, g = 0, b = 0, n = 0;
        for (size_t j = box.begin; j < box.end; ++j) {
            double w = count[colours[j]];
            r += (channel(colours[j], 0) * 4 + 2) * w;
            g += (channel(colours[j], 1) * 4 + 2) * w;
            b += (channel(colours[j], 2) * 4 + 2) * w;
            n += w;
        }
        if (n > 0) palette.push_back({uint8_t(r / n), uint8_t(g / n), uint8_t(b / n)});
    }
    return palette;
}

uint8_t Nearest(const std::vector<Rgb>& palette, const Rgb& c, size_t first = 0) {
    size_t best = first;
    int bestDistance = 1 << 30;
    for (size_t i = first; i < palette.size(); ++i) {
        int dr = palette[i].r - c.r, dg = palette[i].g - c.g, db = palette[i].b - c.b;
        int d = 2 * dr * dr + 4 * dg * dg + 3 * db * db;
        if (d < bestDistance) best = i, bestDistance = d;
    }
    return uint8_t(best);
}

uint8_t ToByte(double v) { return uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255)); }

// Opaque colours of an image, flattened onto background where partly covered.
std::vector<Rgb> Flatten(const Image& image, const Rgba& background) {
    std::vector<Rgb> out;
    for (const Rgba& p : image.pixels) {
        Rgba c = Over(p, background);
        out.push_back({ToByte(c.r), ToByte(c.g), ToByte(c.b)});
    }
    return out;
}

void Put16(std::string& s, uint32_t v) { s.append({char(v & 0xFF), char(v >> 8 & 0xFF)}); }
void Put32(std::string& s, uint32_t v) {
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}

void PutInfoHeader(std::string& s, int width, int height, int colours) {
    Put32(s, 40);
    Put32(s, uint32_t(width));
    Put32(s, uint32_t(height));
    Put16(s, 1);
    Put16(s, 8);
    Put32(s, 0);  // BI_RGB
    Put32(s, 0);
    Put32(s, 2835);  // 72 dpi
    Put32(s, 2835);
    Put32(s, uint32_t(colours));
    Put32(s, 0);
}

void PutPalette(std::string& s, const std::vector<Rgb>& palette) {
    for (size_t i = 0; i < 256; ++i) {
        Rgb c = i < palette.size() ? palette[i] : Rgb{};
        s.append({char(c.b), char(c.g), char(c.r), 0});
    }
}

// The 8-bit rows, bottom-up, each padded to four bytes.
void PutIndexRows(std::string& s, const std::vector<uint8_t>& index, int width, int height) {
    int stride = (width + 3) & ~3;
    for (int y = height - 1; y >= 0; --y) {
        s.append(reinterpret_cast<const char*>(&index[size_t(y) * width]), size_t(width));
        s.append(size_t(stride - width), '\0');
    }
}

bool WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(out);
}

bool WriteBitmap(const std::string& path, const Image& image) {
    std::vector<Rgb> colours = Flatten(image, Hex(0xFFFFFF));
    std::vector<Rgb> palette = MakePalette({colours}, 256);
    std::vector<uint8_t> index;
    for (const Rgb& c : colours) index.push_back(Nearest(palette, c));
    std::string bits;
    PutIndexRows(bits, index, image.width, image.height);
    std::string file = "BM";
    uint32_t offset = 14 + 40 + 256 * 4;
    Put32(file, offset + uint32_t(bits.size()));
    Put32(file, 0);
    Put32(file, offset);
    PutInfoHeader(file, image.width, image.height * 1, 256);
    PutPalette(file, palette);
    return WriteFile(path, file + bits);
}

// An icon file with one 256-colour image per size. Half-covered pixels are flattened onto a
// light grey, the face of the pages and of most taskbars; the rest is transparent.
bool WriteIcon(const std::string& path, const std::vector<Image>& images) {
    const Rgba background = Hex(0xD8D8D8);
    std::vector<std::vector<Rgb>> sets;
    for (const Image& image : images) sets.push_back(Flatten(image, background));
    // Entry 0 stays black for the transparent pixels.
    std::vector<Rgb> palette = MakePalette(sets, 255);
    palette.insert(palette.begin(), Rgb{});
    std::vector<std::string> bodies;
    for (size_t n = 0; n < images.size(); ++n) {
        const Image& image = images[n];
        std::vector<uint8_t> index;
        std::vector<bool> transparent;
        for (size_t i = 0; i < image.pixels.size(); ++i) {
            bool clear = image.pixels[i].a < 0.5;
            transparent.push_back(clear);
            index.push_back(clear ? 0 : Nearest(palette, sets[n][i], 1));
        }
        std::string body;
        PutInfoHeader(body, image.width, image.height * 2, 256);
        PutPalette(body, palette);
        PutIndexRows(body, index, image.width, image.height);
        int maskStride = ((image.width + 31) / 32) * 4;
        for (int y = image.height - 1; y >= 0; --y) {
            std::string row(size_t(maskStride), '\0');
            for (int x = 0; x < image.width; ++x)
                if (transparent[size_t(y) * image.width + x])
                    row[size_t(x / 8)] |= char(0x80 >> (x % 8));
            body += row;
        }
        bodies.push_back(body);
    }
    std::string file;
    Put16(file, 0);
    Put16(file, 1);
    Put16(file, uint32_t(images.size()));
    uint32_t offset = 6 + 16 * uint32_t(images.size());
    for (size_t n = 0; n < images.size(); ++n) {
        file.push_back(char(images[n].width & 0xFF));
        file.push_back(char(images[n].height & 0xFF));
        file.push_back(0);  // 256 colours
        file.push_back(0);
        Put16(file, 1);
        Put16(file, 8);
        Put32(file, uint32_t(bodies[n].size()));
        Put32(file, offset);
        offset += uint32_t(bodies[n].size());
    }
    for (const std::string& body : bodies) file += body;
    return WriteFile(path, file);
}

const Rgba kDeep = Hex(0x173F66), kBlue = Hex(0x2B6CB0), kSky = Hex(0x9CC7EE),
           kPale = Hex(0xE6F0FA), kCarton = Hex(0xC98B45), kCartonSide = Hex(0xA56E32),
           kGreen = Hex(0x2E9E4F), kGrey = Hex(0x8A9099);

// The header band: white where the title and subtitle stand, fading into pale blue towards
// the emblem on the right.
Rgba Banner(double x, double y) {
    const double w = 502, h = 64;
    Rgba c = Lerp(Hex(0xFFFFFF), kPale, (x - w * 0.55) / (w * 0.35));
    // Two soft arcs behind the emblem.
    for (double r : {70.0, 96.0})
        if (InRing(x, y, w - 10, h + 30, r, 3)) c = Lerp(c, kSky, 0.6);
    double s = 52, ex = w - 66, ey = 7;
    Rgba e = Emblem((x - ex) / s, (y - ey) / s, kCarton, kCartonSide, kBlue);
    return Over(e, c);
}

// The start page's picture: deep blue above, lighter below, the emblem large in the middle and
// faint rings around it.
Rgba Watermark(double x, double y) {
    const double w = 189, h = 316;
    Rgba c = Lerp(kDeep, kBlue, y / h);
    for (int i = 0; i < 5; ++i)
        if (InRing(x, y, w * 0.5, h * 0.42, 40.0 + 22 * i, 2)) c = Lerp(c, kSky, 0.25 - 0.04 * i);
    double s = 110, ex = (w - s) / 2, ey = h * 0.42 - s / 2;
    Rgba e = Emblem((x - ex) / s, (y - ey) / s, kCarton, kCartonSide, Hex(0xFFFFFF));
    c = Over(e, c);
    // A light band at the foot.
    if (y > h - 28) c = Lerp(c, kSky, 0.35);
    return c;
}

Rgba MainIcon(double x, double y, double size) {
    double u = x / size, v = y / size;
    Rgba c{};
    if (InRoundRect(u, v, 0.02, 0.02, 0.98, 0.98, 0.18)) c = Lerp(kPale, kSky, v);
    Rgba e = Emblem((u - 0.08) / 0.84, (v - 0.08) / 0.84, kCarton, kCartonSide, kBlue);
    return Over(e, c);
}

Rgba ItemPending(double x, double y, double size) {
    double u = x / size, v = y / size;
    if (InRing(u, v, 0.5, 0.5, 0.42, 0.12)) return kGrey;
    if (InCircle(u, v, 0.5, 0.5, 0.33)) return Hex(0xFFFFFF);
    return {};
}

Rgba ItemRunning(double x, double y, double size) {
    double u = x / size, v = y / size;
    if (InPolygon(u, v, {{0.36, 0.27}, {0.72, 0.5}, {0.36, 0.73}})) return Hex(0xFFFFFF);
    if (InCircle(u, v, 0.5, 0.5, 0.46)) return kBlue;
    return {};
}

Rgba ItemDone(double x, double y, double size) {
    double u = x / size, v = y / size;
    if (InStroke(u, v, 0.27, 0.52, 0.43, 0.68, 0.14) ||
        InStroke(u, v, 0.43, 0.68, 0.74, 0.34, 0.14))
        return Hex(0xFFFFFF);
    if (InCircle(u, v, 0.5, 0.5, 0.46)) return kGreen;
    return {};
}

std::vector<Image> IconSizes(const std::function<Rgba(double, double, double)>& draw) {
    std::vector<Image> images;
    for (int size : {32, 16, 20, 24, 48})
        images.push_back(Render(size, size, [&](double x, double y) { return draw(x, y, size); }));
    return images;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_artwork OUTPUT_FOLDER\n");
        return 2;
    }
    std::string dir = std::string(argv[1]) + "/";
    bool ok = WriteBitmap(dir + "banner.bmp", Render(502, 64, Banner)) &&
              WriteBitmap(dir + "watermark.bmp", Render(189, 316, Watermark)) &&
              WriteIcon(dir + "main.ico", IconSizes(MainIcon)) &&
              WriteIcon(dir + "item_pending.ico", IconSizes(ItemPending)) &&
              WriteIcon(dir + "item_running.ico", IconSizes(ItemRunning)) &&
              WriteIcon(dir + "item_done.ico", IconSizes(ItemDone));
    if (!ok) std::fprintf(stderr, "make_artwork: cannot write into %s\n", argv[1]);
    return ok ? 0 : 1;
}
