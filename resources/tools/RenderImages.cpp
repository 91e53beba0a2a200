// Turns the SVG drawings in resources/images/src into the bitmaps the screens load (with their
// high-density variants) and draws the busy animation. Run by scripts/render-images.sh; its output
// is committed so the build needs nothing of it.
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QtMath>

#include <cstdio>

// The drawing is stretched to fill the whole w by h, so a size with other proportions than the SVG
// distorts it. False means the source is no readable SVG or the PNG could not be saved.
static bool Render(const QString& src, const QString& out, int w, int h)
{
    QSvgRenderer renderer(src);
    if (!renderer.isValid()) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(src));
        return false;
    }
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, w, h));
    painter.end();
    return image.save(out, "PNG");
}

// A minimal GIF89a writer: a fixed palette, and LZW data that restarts its table before the codes
// grow past 9 bits, which every decoder reads.
class GifWriter {
public:
    explicit GifWriter(int w, int h)
        : m_w(w)
        , m_h(h)
    {
    }
    void Palette(const QVector<QRgb>& colours) { m_palette = colours; }
    // A frame has to hold exactly m_w * m_h palette indices, row by row from the top, because
    // Encode announces that size for each one.
    void AddFrame(const QVector<uchar>& indices) { m_frames.append(indices); }

    QByteArray Encode(int delayCs) const
    {
        QByteArray out("GIF89a");
        Word(out, m_w);
        Word(out, m_h);
        out.append(char(0xF7)); // global table, 8 bits, 256 entries
        out.append(char(0));
        out.append(char(0));
        // The header promises 256 entries, so a shorter palette is filled up with black.
        for (int i = 0; i < 256; ++i) {
            const QRgb c = i < m_palette.size() ? m_palette[i] : 0;
            out.append(char(qRed(c)));
            out.append(char(qGreen(c)));
            out.append(char(qBlue(c)));
        }
        // The length is given because the block holds zero bytes, where a plain string would end.
        // Its loop count of 0 repeats the animation forever.
        out.append("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
        for (const auto& frame : m_frames) {
            out.append("\x21\xF9\x04", 3);
            // Without the restore, dots of earlier frames would stay visible through the
            // transparent pixels of later ones.
            out.append(char(0x09)); // restore to background, transparent index given
            Word(out, delayCs);
            out.append(char(0)); // transparent index
            out.append(char(0));
            out.append(char(0x2C));
            Word(out, 0);
            Word(out, 0);
            Word(out, m_w);
            Word(out, m_h);
            out.append(char(0));
            out.append(char(8)); // LZW minimum code size
            const QByteArray data = Lzw(frame);
            // The data goes out in blocks of at most 255 bytes, each led by its length, and a zero
            // length ends them. A 48 by 48 frame packs to 2605 bytes: ten full blocks and one of
            // 55.
            for (int pos = 0; pos < data.size(); pos += 255) {
                const int n = qMin(255, int(data.size()) - pos);
                out.append(char(n));
                out.append(data.mid(pos, n));
            }
            out.append(char(0));
        }
        out.append(char(0x3B));
        return out;
    }

private:
    static void Word(QByteArray& out, int v)
    {
        out.append(char(v & 0xFF));
        out.append(char((v >> 8) & 0xFF));
    }
    // Writes each pixel as a literal 9-bit code and never refers to the decoder's table, so
    // nothing is compressed and no string search is needed.
    static QByteArray Lzw(const QVector<uchar>& indices)
    {
        QByteArray out;
        quint32 buffer = 0;
        int bits = 0;
        // Codes are packed lowest bit first, and at most 7 bits wait between calls. The opening
        // clear code 256 emits the byte 0x00 and leaves a single 1 bit, which becomes the lowest
        // bit of the next byte.
        auto put = [&](int code) {
            buffer |= quint32(code) << bits;
            bits += 9;
            while (bits >= 8) {
                out.append(char(buffer & 0xFF));
                buffer >>= 8;
                bits -= 8;
            }
        };
        const int clear = 256;
        const int end = 257;
        int sinceClear = 0;
        put(clear);
        for (uchar index : indices) {
            put(index);
            // The decoder adds a table entry for every code after the first, starting at 258.
            // After 254 pixels its last entry is 510, so clearing here keeps it from filling entry
            // 511 and switching to 10-bit codes.
            if (++sinceClear == 254) {
                put(clear);
                sinceClear = 0;
            }
        }
        put(end);
        if (bits > 0) {
            out.append(char(buffer & 0xFF));
        }
        return out;
    }

    int m_w;
    int m_h;
    QVector<QRgb> m_palette;
    QVector<QVector<uchar>> m_frames;
};

// Draws a ring of twelve dots whose brightest one moves on by 30 degrees per frame. At 8
// hundredths of a second per frame a turn takes 0.96 seconds.
static bool BusyGif(const QString& out)
{
    const int size = 48;
    const int frames = 12;
    const QColor strip(0x4D, 0x4D, 0x4D);
    GifWriter gif(size, size);
    QVector<QRgb> palette { qRgb(0x4D, 0x4D, 0x4D) };
    // A GIF pixel is either opaque or transparent, so soft edges are blended beforehand with the
    // grey the animation lies on. The index is the alpha: 128 gives a grey of 166, 255 gives
    // white.
    for (int i = 1; i < 256; ++i) {
        const double a = i / 255.0;
        palette.append(qRgb(int(strip.red() + (255 - strip.red()) * a),
            int(strip.green() + (255 - strip.green()) * a), int(strip.blue() + (255 - strip.blue()) * a)));
    }
    gif.Palette(palette);
    for (int f = 0; f < frames; ++f) {
        QImage image(size, size, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(size / 2.0, size / 2.0);
        for (int dot = 0; dot < frames; ++dot) {
            // The number of frames since this dot was the brightest; adding frames keeps it from
            // going negative. In frame 2, dot 11 has age (2 - 11 + 12) % 12 = 3.
            const int age = (f - dot + frames) % frames;
            // The dot fades by a ninth per frame: age 3 gives about 0.67, and from age 8 on the
            // floor of 0.15 keeps it faintly visible.
            const double alpha = qMax(0.15, 1.0 - age / double(frames - 3));
            painter.save();
            painter.rotate(dot * 360.0 / frames);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(255, 255, 255, int(alpha * 255)));
            painter.drawRoundedRect(QRectF(-3, -21, 6, 12), 3, 3);
            painter.restore();
        }
        painter.end();
        QVector<uchar> indices;
        indices.reserve(size * size);
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                const int a = qAlpha(image.pixel(x, y));
                // Alpha serves directly as the palette index; nearly invisible pixels, below 10,
                // take the transparent index 0.
                indices.append(a < 10 ? 0 : uchar(qMax(1, a)));
            }
        }
        gif.AddFrame(indices);
    }
    QFile file(out);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    file.write(gif.Encode(8));
    return true;
}

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: RenderImages SRC_DIR OUT_DIR\n");
        return 2;
    }
    const QString src = QString::fromLocal8Bit(argv[1]) + '/';
    const QString out = QString::fromLocal8Bit(argv[2]) + '/';
    // File names come without their extension, and the size is that of the normal-density bitmap.
    struct Job {
        const char* svg;
        const char* png;
        int w;
        int h;
    };
    const Job jobs[] = {
        { "warning_white", "warning_white", 24, 24 },
        { "warning_black", "warning_black", 24, 24 },
        { "label_connected", "label_connected", 24, 18 },
        { "label_battery_charge", "label_battery_charge", 24, 18 },
        { "label_battery_full", "label_battery_full", 24, 18 },
        { "tarvo", "tarvo", 75, 149 },
        { "tarvo_disconnected", "tarvo_disconnected", 292, 113 },
        { "car_bike_transponder", "CarBikeTransponder", 72, 136 },
        { "kart_transponder", "KartTransponder", 72, 136 },
        { "mx_transponder", "MXTransponder", 72, 136 },
        { "unknown_transponder", "UnknownTransponder", 72, 136 },
        { "corvane", "corvane", 75, 149 },
        { "belmix", "belmix", 103, 63 },
        { "add_round", "add_round", 94, 94 },
        { "add_round_black", "add_round_black", 94, 94 },
        { "dialog_info", "dialog_info", 40, 40 },
        { "dialog_question", "dialog_question", 40, 40 },
        { "number_1", "number_1", 24, 24 },
        { "number_2", "number_2", 24, 24 },
        { "number_3", "number_3", 24, 24 },
        // The header bar: language flags, the combo's arrow and the account menu's icons.
        { "flag_english", "flag_english", 30, 20 },
        { "flag_nederlands", "flag_nederlands", 30, 20 },
        { "flag_japanese", "flag_japanese", 30, 20 },
        { "flag_empty", "flag_empty", 30, 20 },
        { "arrow_drop_down", "arrow_drop_down", 24, 24 },
        { "menu_edit", "menu_edit", 20, 20 },
        { "menu_logout", "menu_logout", 20, 20 },
        // The dimmed Kesh transponder of a card whose battery is low.
        { "vistrel_kesh_large_transparent", "vistrel_kesh_large_transparent", 86, 143 },
    };
    bool ok = true;
    for (const Job& job : jobs) {
        const QString svg = src + job.svg + ".svg";
        // The &= still calls Render after a failure, so one run reports every unreadable drawing
        // and the exit code is 1 if any step failed. The @2x bitmap is rendered from the SVG
        // again, not enlarged: 24 by 18 becomes 48 by 36.
        ok &= Render(svg, out + job.png + ".png", job.w, job.h);
        ok &= Render(svg, out + job.png + "@2x.png", job.w * 2, job.h * 2);
    }
    // The tiles are drawn at 96 x 96 from these larger pictures, which stay sharp on dense screens.
    ok &= Render(src + "tarvo_and_transponder.svg", out + "tarvo_and_transponder_232x222.png", 232, 222);
    ok &= Render(src + "tarvo_rotated.svg", out + "tarvo_rotated_184x185.png", 184, 185);
    ok &= Render(src + "vistrel_timer.svg", out + "VistrelTimer.png", 200, 200);
    ok &= Render(src + "vistrel_kesh.svg", out + "vistrel_kesh@3x.png", 288, 288);
    ok &= BusyGif(out + "busy.gif");
    return ok ? 0 : 1;
}
