// Makes the app's icons from its logo. The logo is wider than high; it is centred on a
// transparent square so that desktops do not stretch it.
//   tollgate-iconset LOGO FOLDER NAME SIZE...   writes FOLDER/<SIZE>x<SIZE>/apps/NAME.png (the
//                                               icon theme entries of a Linux desktop)
//   tollgate-iconset --ico LOGO FILE SIZE...    writes one Windows icon file holding each size
//                                               as a PNG image (Windows Vista and later)

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QtEndian>

#include <cstdio>
#include <vector>

namespace {

QImage squareOf(const QImage &logo)
{
    const int side = qMax(logo.width(), logo.height());
    QImage square(side, side, QImage::Format_ARGB32_Premultiplied);
    square.fill(Qt::transparent);
    QPainter painter(&square);
    painter.drawImage((side - logo.width()) / 2, (side - logo.height()) / 2, logo);
    return square;
}

// The sizes asked for, each between 1 and limit; empty after a complaint.
std::vector<int> sizesOf(int count, char *words[], int limit)
{
    std::vector<int> sizes;
    for (int i = 0; i < count; ++i) {
        const int size = QByteArray(words[i]).toInt();
        if (size <= 0 || size > limit) {
            std::fprintf(stderr, "size %s is not between 1 and %d\n", words[i], limit);
            return {};
        }
        sizes.push_back(size);
    }
    return sizes;
}

QByteArray pngOf(const QImage &square, int size)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    square.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation).save(&buffer, "PNG");
    return png;
}

void appendLittleEndian16(QByteArray *out, quint16 value)
{
    const quint16 le = qToLittleEndian(value);
    out->append(reinterpret_cast<const char *>(&le), sizeof le);
}

void appendLittleEndian32(QByteArray *out, quint32 value)
{
    const quint32 le = qToLittleEndian(value);
    out->append(reinterpret_cast<const char *>(&le), sizeof le);
}

// ICONDIR, one ICONDIRENTRY per image, then the images; 256 is written as 0 in the byte-wide
// width and height.
QByteArray icoOf(const QImage &square, const std::vector<int> &sizes)
{
    std::vector<QByteArray> images;
    for (const int size : sizes)
        images.push_back(pngOf(square, size));
    QByteArray ico;
    appendLittleEndian16(&ico, 0);
    appendLittleEndian16(&ico, 1);
    appendLittleEndian16(&ico, quint16(images.size()));
    quint32 offset = quint32(6 + 16 * images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        const char side = char(sizes[i] >= 256 ? 0 : sizes[i]);
        ico.append(side).append(side).append('\0').append('\0');
        appendLittleEndian16(&ico, 1);  // colour planes
        appendLittleEndian16(&ico, 32); // bits per pixel
        appendLittleEndian32(&ico, quint32(images[i].size()));
        appendLittleEndian32(&ico, offset);
        offset += quint32(images[i].size());
    }
    for (const QByteArray &image : images)
        ico.append(image);
    return ico;
}

} // namespace

int main(int argc, char *argv[])
{
    const bool ico = argc > 1 && QByteArray(argv[1]) == "--ico";
    const int first = ico ? 2 : 1;
    if (argc < first + (ico ? 3 : 4)) {
        std::fprintf(stderr,
                     "usage: %s LOGO FOLDER NAME SIZE...\n       %s --ico LOGO FILE SIZE...\n",
                     argv[0], argv[0]);
        return 2;
    }
    const QImage logo(QString::fromLocal8Bit(argv[first]));
    if (logo.isNull()) {
        std::fprintf(stderr, "cannot read %s\n", argv[first]);
        return 1;
    }
    const QImage square = squareOf(logo);

    if (ico) {
        const std::vector<int> sizes =
            sizesOf(argc - first - 2, argv + first + 2, qMin(256, square.width()));
        if (sizes.empty())
            return 2;
        QFile file(QString::fromLocal8Bit(argv[first + 1]));
        const QByteArray bytes = icoOf(square, sizes);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(bytes) != bytes.size()) {
            std::fprintf(stderr, "cannot write %s\n", argv[first + 1]);
            return 1;
        }
        return 0;
    }

    const std::vector<int> sizes = sizesOf(argc - first - 3, argv + first + 3, square.width());
    if (sizes.empty())
        return 2;
    const QDir folder(QString::fromLocal8Bit(argv[first + 1]));
    const QString name = QString::fromLocal8Bit(argv[first + 2]) + QLatin1String(".png");
    for (const int size : sizes) {
        const QString sub = QStringLiteral("%1x%1/apps").arg(size);
        const QString path = folder.filePath(sub + QLatin1Char('/') + name);
        if (!folder.mkpath(sub) ||
            !square.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation).save(path)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
