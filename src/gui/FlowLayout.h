#pragma once

#include <QLayout>
#include <QList>
#include <QStyle>

// Places its items left to right at their size hints and wraps them onto further lines; the V9
// device frame lays out its cards with it, the Kesh overview its transponder cards.
class FlowLayout : public QLayout {
public:
    FlowLayout(QWidget* parent, int margin = -1, int hSpacing = -1, int vSpacing = -1);
    explicit FlowLayout(int margin = -1, int hSpacing = -1, int vSpacing = -1);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int horizontalSpacing() const;
    int verticalSpacing() const;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;
    QSize sizeHint() const override;
    QLayoutItem* takeAt(int index) override;

private:
    int DoLayout(const QRect& rect, bool testOnly) const;
    int SmartSpacing(QStyle::PixelMetric pm) const;
    int ItemSpacing(const QLayoutItem* item, Qt::Orientation orientation) const;

    QList<QLayoutItem*> m_items;
    int m_hSpace;
    int m_vSpace;
};
