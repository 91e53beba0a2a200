/*
 * Paints the whole tile itself from its own title, subtitle and pixmap, and leaves clicks and the
 * pressed state to QPushButton. The setters store a text and schedule a repaint; the enter and
 * leave events keep the hover flag that paintEvent reads to pick the background. The text
 * rectangles are computed from the current size and title font, so they follow a resize.
 */
#include "gui/CustomPushButton.h"

#include <QPainter>
#include <QPainterPath>

CustomPushButton::CustomPushButton(QWidget* parent)
    : QPushButton(parent)
{
    m_titleFont.setFamily(QStringLiteral("MS Shell Dlg 2"));
    m_titleFont.setWeight(QFont::Bold);
    m_titleFont.setPixelSize(14);
    m_subtitleFont.setFamily(QStringLiteral("MS Shell Dlg 2"));
    m_subtitleFont.setPixelSize(12);
    setMinimumSize(sizeHint());
}

void CustomPushButton::SetTitle(const QString& text)
{
    m_title = text;
    update();
}

void CustomPushButton::SetSubtitle(const QString& text)
{
    m_subtitle = text;
    update();
}

// A failed load returns false and leaves a null pixmap, for which no image is drawn.
bool CustomPushButton::LoadPixmap(const QString& path) { return m_pixmap.load(path); }

QSize CustomPushButton::sizeHint() const { return m_sizeHint; }

void CustomPushButton::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    QPushButton::enterEvent(event);
}

void CustomPushButton::leaveEvent(QEvent* event)
{
    m_hovered = false;
    QPushButton::leaveEvent(event);
}

void CustomPushButton::paintEvent(QPaintEvent*)
{
    const int w = width();
    const int h = height();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel shift centres the 1-pixel outline on whole pixels, which keeps it sharp under
    // antialiasing.
    painter.translate(0.5, 0.5);
    QPen pen(m_outline, 1);
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);

    QColor fill = m_background;
    // Pressed wins over hovered, since the pointer is normally over the button in both cases.
    if (isDown()) {
        fill = m_pressedBackground;
    } else if (m_hovered) {
        fill = m_hoverBackground;
    }
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, w - 1, h - 1), 8, 8);
    painter.fillPath(path, fill);
    painter.drawPath(path);

    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Scales the whole pixmap into the image square at the left edge, centred vertically: a height
    // of 106 leaves 5 pixels above it.
    painter.drawPixmap(QRectF(0, (h - m_imageSize.height()) * 0.5, m_imageSize.width(), m_imageSize.height()),
        m_pixmap, QRectF(m_pixmap.rect()));

    painter.setPen(Qt::black);
    painter.setFont(m_titleFont);
    painter.drawText(TitleRect(), 0, m_title);

    painter.setFont(m_subtitleFont);
    painter.drawText(SubtitleRect(), Qt::TextWordWrap, m_subtitle);
}

// At a height of 106 the top is 5 + 10 = 15. The left edge of 97 clears the 96-pixel image, and
// the width leaves 6 pixels at the right.
QRect CustomPushButton::TitleRect() const
{
    const int bh = QFontMetrics(m_titleFont).boundingRect(m_title).height();
    const int top = (height() - m_imageSize.height()) / 2 + 10;
    return QRect(97, top, width() - 103, bh + top);
}

QRect CustomPushButton::SubtitleRect() const
{
    // The subtitle starts 10 pixels below the title's text line.
    const int bh = QFontMetrics(m_titleFont).boundingRect(m_title).height();
    const int top = (height() - m_imageSize.height()) / 2 + 10;
    return QRect(97, bh + top + 10, width() - 103, height() - 50);
}
