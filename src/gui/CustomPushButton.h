#pragma once

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QPushButton>
#include <QRect>

// A product tile: a push button that paints itself as an image with a bold title and a smaller
// word-wrapped subtitle.
class CustomPushButton : public QPushButton {
    Q_OBJECT
public:
    explicit CustomPushButton(QWidget* parent = nullptr);

    void SetTitle(const QString& text);
    void SetSubtitle(const QString& text);
    QString Title() const { return m_title; }
    QString Subtitle() const { return m_subtitle; }
    // Where the title (one line) and the subtitle (wrapped) are drawn, and in which fonts.
    QRect TitleRect() const;
    QRect SubtitleRect() const;
    QFont TitleFont() const { return m_titleFont; }
    QFont SubtitleFont() const { return m_subtitleFont; }
    bool LoadPixmap(const QString& path);
    QSize sizeHint() const override;
    bool IsHovered() const { return m_hovered; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_pixmap;
    QSize m_imageSize { 96, 96 };
    QSize m_sizeHint { 106, 106 };
    QString m_title;
    QString m_subtitle;
    QFont m_titleFont;
    QFont m_subtitleFont;
    QColor m_background { 253, 253, 253 };
    QColor m_pressedBackground { 192, 192, 192 };
    QColor m_hoverBackground { 243, 244, 244, 192 };
    QColor m_outline { 132, 132, 132, 192 };
    bool m_hovered = false;
};
