#include "icons.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTest>
#ifdef TOLLGATE_SVG_ICONS
#include <QSvgRenderer>
#endif

// The icons as the list and the title bar draw them, and, where Qt has SVG support, the
// rasterised copies that stand in for the SVG files in builds without it.
class TestIcons final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void painted_data();
    void painted();
#ifdef TOLLGATE_SVG_ICONS
    void rastersFollowTheSvg_data();
    void rastersFollowTheSvg();
#endif
};

namespace {

const char *const Names[] = {"back", "delete", "edit", "search"};

// How many pixels are covered, and the largest difference in coverage from another picture.
int covered(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) > 128;
    return count;
}

#ifdef TOLLGATE_SVG_ICONS
int largestAlphaDifference(const QImage &a, const QImage &b)
{
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            largest = qMax(largest, qAbs(qAlpha(a.pixel(x, y)) - qAlpha(b.pixel(x, y))));
    return largest;
}
#endif

} // namespace

void TestIcons::painted_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("side");
    for (const char *name : Names)
        for (const int side : {16, 24, 40, 96})
            QTest::addRow("%s %d", name, side) << QString::fromLatin1(name) << side;
}

// Each icon comes out in the colour asked for, at the size asked for, covering a fair part of
// its square and leaving its corners clear.
void TestIcons::painted()
{
    QFETCH(QString, name);
    QFETCH(int, side);
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        Icons::paint(&painter, QRectF(0, 0, side, side), name, QColor(0, 0, 255));
    }
    const int area = side * side;
    QVERIFY2(covered(image) > area / 12, qPrintable(QString::number(covered(image))));
    QVERIFY(covered(image) < area / 2);
    for (const QPoint corner :
         {QPoint(0, 0), QPoint(side - 1, 0), QPoint(0, side - 1), QPoint(side - 1, side - 1)})
        QCOMPARE(qAlpha(image.pixel(corner)), 0);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            if (qAlpha(image.pixel(x, y)) == 255)
                QCOMPARE(QColor(image.pixel(x, y)), QColor(0, 0, 255));
}

#ifdef TOLLGATE_SVG_ICONS
void TestIcons::rastersFollowTheSvg_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("side");
    for (const char *name : Names)
        for (const int side : Icons::RasterSides)
            QTest::addRow("%s %d", name, side) << QString::fromLatin1(name) << side;
}

// The committed PNG copies match what the SVG gives. After changing an SVG file, run this test
// with TOLLGATE_WRITE_ICON_RASTERS set to app/asset/icons/png to write them anew.
void TestIcons::rastersFollowTheSvg()
{
    QFETCH(QString, name);
    QFETCH(int, side);
    QImage rendered(side, side, QImage::Format_ARGB32_Premultiplied);
    rendered.fill(Qt::transparent);
    {
        QSvgRenderer svg(QStringLiteral(TOLLGATE_ICON_SOURCE_DIR "/%1.svg").arg(name));
        QVERIFY(svg.isValid());
        QPainter painter(&rendered);
        painter.setRenderHint(QPainter::Antialiasing);
        svg.render(&painter, QRectF(0, 0, side, side));
    }
    const QString file = QStringLiteral("%1-%2.png").arg(name).arg(side);
    const QString target = qEnvironmentVariable("TOLLGATE_WRITE_ICON_RASTERS");
    if (!target.isEmpty())
        QVERIFY(rendered.save(QDir(target).filePath(file)));
    const QImage raster(QStringLiteral(TOLLGATE_ICON_SOURCE_DIR "/png/") + file);
    QVERIFY2(!raster.isNull(), qPrintable(file));
    QCOMPARE(raster.size(), rendered.size());
    QVERIFY2(largestAlphaDifference(raster, rendered) <= 2, qPrintable(file));
}
#endif

QTEST_MAIN(TestIcons)
#include "tst_icons.moc"
