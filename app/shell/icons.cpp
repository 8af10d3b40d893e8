#include "icons.h"

#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#ifdef TOLLGATE_SVG_ICONS
#include <QSvgRenderer>
#endif

#include <map>
#include <memory>

// At global scope: Q_INIT_RESOURCE declares the registration function, which must not land in
// a namespace.
static void registerIconResources()
{
    static const bool registered = [] {
        Q_INIT_RESOURCE(icons);
        return true;
    }();
    Q_UNUSED(registered);
}

namespace {

#ifdef TOLLGATE_SVG_ICONS
QSvgRenderer *renderer(const QString &name)
{
    registerIconResources();
    // One renderer per picture for the life of the program; they are few and small.
    static std::map<QString, std::unique_ptr<QSvgRenderer>> renderers;
    std::unique_ptr<QSvgRenderer> &found = renderers[name];
    if (!found) {
        found = std::make_unique<QSvgRenderer>(QStringLiteral(":/icons/%1.svg").arg(name));
        if (!found->isValid())
            qWarning("icon %s could not be read", qPrintable(name));
    }
    return found.get();
}

void drawShape(QPainter *painter, const QString &name, const QSize &size)
{
    renderer(name)->render(painter, QRectF(QPointF(0, 0), size));
}
#else
// Without Qt SVG (the Windows build, whose Qt is built without it), the same pictures come
// rasterised at 1, 2, 3 and 4 times their 24-pixel design size (app/asset/icons/png, kept in
// step with the SVG files by a test); the nearest larger one is scaled down.
void drawShape(QPainter *painter, const QString &name, const QSize &size)
{
    registerIconResources();
    const int wanted = qMax(size.width(), size.height());
    int side = Icons::RasterSides.back();
    for (const int candidate : Icons::RasterSides) {
        if (candidate >= wanted) {
            side = candidate;
            break;
        }
    }
    const QImage raster(QStringLiteral(":/icons/%1-%2.png").arg(name).arg(side));
    if (raster.isNull()) {
        qWarning("icon %s could not be read", qPrintable(name));
        return;
    }
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(QRectF(QPointF(0, 0), size), raster);
}
#endif

// The picture in one colour, size device pixels large.
QImage tinted(const QString &name, const QColor &colour, const QSize &size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (size.isEmpty())
        return image;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    drawShape(&painter, name, size);
    // The picture's shape keeps its coverage and takes the colour.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), colour);
    return image;
}

class TintedIconEngine final : public QIconEngine {
public:
    TintedIconEngine(const QString &name, const QColor &colour)
        : m_name(name)
        , m_colour(colour)
    {
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode, QIcon::State) override
    {
        Icons::paint(painter, rect, m_name, m_colour);
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize &size, QIcon::Mode, QIcon::State, qreal scale) override
    {
        QPixmap pixmap = QPixmap::fromImage(tinted(m_name, m_colour, size * scale));
        pixmap.setDevicePixelRatio(scale);
        return pixmap;
    }

    QIconEngine *clone() const override { return new TintedIconEngine(m_name, m_colour); }

private:
    QString m_name;
    QColor m_colour;
};

} // namespace

namespace Icons {

QIcon icon(const QString &name, const QColor &colour)
{
    return QIcon(new TintedIconEngine(name, colour));
}

void paint(QPainter *painter, const QRectF &rect, const QString &name, const QColor &colour)
{
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QSize pixels = (rect.size() * ratio).toSize();
    // A list paints the same few icons on every card of every frame: drawing the SVG each time
    // cost more than the rest of the card.
    const QString key = QStringLiteral("tollgate-icon:%1:%2:%3x%4")
                            .arg(name)
                            .arg(colour.rgba(), 8, 16, QLatin1Char('0'))
                            .arg(pixels.width())
                            .arg(pixels.height());
    QPixmap pixmap;
    if (!QPixmapCache::find(key, &pixmap)) {
        pixmap = QPixmap::fromImage(tinted(name, colour, pixels));
        QPixmapCache::insert(key, pixmap);
    }
    pixmap.setDevicePixelRatio(ratio);
    painter->drawPixmap(rect.topLeft(), pixmap);
}

} // namespace Icons
