/*
 * Wraps items into rows with one routine, DoLayout(), used in two ways: heightForWidth() runs it
 * as a trial to learn the height a width needs, and setGeometry() runs it to move the items. The
 * layout owns the items in its list until takeAt() hands one out. A negative spacing means "not
 * set" and is resolved at layout time from the parent or the style.
 */
#include "gui/FlowLayout.h"

#include <QApplication>
#include <QWidget>

FlowLayout::FlowLayout(QWidget* parent, int margin, int hSpacing, int vSpacing)
    : QLayout(parent)
    , m_hSpace(hSpacing)
    , m_vSpace(vSpacing)
{
    setContentsMargins(margin, margin, margin, margin);
}

FlowLayout::FlowLayout(int margin, int hSpacing, int vSpacing)
    : m_hSpace(hSpacing)
    , m_vSpace(vSpacing)
{
    setContentsMargins(margin, margin, margin, margin);
}

FlowLayout::~FlowLayout()
{
    // takeAt() returns null once the list is empty, which ends the loop. Only the layout items are
    // deleted here; a widget belongs to its parent widget.
    while (QLayoutItem* item = takeAt(0)) {
        delete item;
    }
}

void FlowLayout::addItem(QLayoutItem* item) { m_items.append(item); }

int FlowLayout::horizontalSpacing() const
{
    // Zero is a real spacing that makes items touch; only a negative value asks the parent or
    // style.
    return m_hSpace >= 0 ? m_hSpace : SmartSpacing(QStyle::PM_LayoutHorizontalSpacing);
}

int FlowLayout::verticalSpacing() const
{
    return m_vSpace >= 0 ? m_vSpace : SmartSpacing(QStyle::PM_LayoutVerticalSpacing);
}

int FlowLayout::count() const { return static_cast<int>(m_items.size()); }

QLayoutItem* FlowLayout::itemAt(int index) const
{
    // Qt walks a layout by raising the index until it gets null, so an index past the end is a
    // normal call and must not reach QList::at().
    if (index < 0 || index >= m_items.size()) {
        return nullptr;
    }
    return m_items.at(index);
}

QLayoutItem* FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size()) {
        return nullptr;
    }
    // Ownership passes to the caller with the returned item.
    return m_items.takeAt(index);
}

Qt::Orientations FlowLayout::expandingDirections() const { return {}; }

bool FlowLayout::hasHeightForWidth() const { return true; }

int FlowLayout::heightForWidth(int width) const { return DoLayout(QRect(0, 0, width, 0), true); }

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    DoLayout(rect, false);
}

QSize FlowLayout::sizeHint() const { return minimumSize(); }

QSize FlowLayout::minimumSize() const
{
    // Takes the largest width and height of single items, not their sum, because rows can wrap
    // down to one item each: 300x100 and 200x150 give 300x150 before margins.
    QSize size(0, 0);
    for (const QLayoutItem* item : m_items) {
        size = size.expandedTo(item->minimumSize());
    }
    const QMargins margins = contentsMargins();
    size += QSize(2 * margins.left(), 2 * margins.top());
    return size;
}

int FlowLayout::ItemSpacing(const QLayoutItem* item, Qt::Orientation orientation) const
{
    int spacing = orientation == Qt::Horizontal ? horizontalSpacing() : verticalSpacing();
    if (spacing != -1) {
        return spacing;
    }
    // Every item the program lays out is a widget; a bare item falls back to the application
    // style, which is what the widget's style would be by default.
    const QWidget* widget = item->widget();
    const QStyle* style = widget ? widget->style() : QApplication::style();
    return style->layoutSpacing(QSizePolicy::PushButton, QSizePolicy::PushButton, orientation);
}

int FlowLayout::DoLayout(const QRect& rect, bool testOnly) const
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    getContentsMargins(&left, &top, &right, &bottom);
    const QRect effective = rect.adjusted(+left, +top, -right, -bottom);
    int x = effective.x();
    int y = effective.y();
    int lineHeight = 0;

    for (QLayoutItem* item : m_items) {
        const int spaceX = ItemSpacing(item, Qt::Horizontal);
        const int spaceY = ItemSpacing(item, Qt::Vertical);
        const QSize hint = item->sizeHint();
        int nextX = x + hint.width() + spaceX;
        // With width 500, margins and gaps of 20 and cards 200 wide, cards start at 20 and 240; a
        // third at 460 would end at 660 and wraps. The lineHeight test keeps an item wider than
        // the row from wrapping away from a row that is still empty.
        if (x + hint.width() > effective.right() && lineHeight > 0) {
            x = effective.x();
            // Moves down by the finished row's height, so this has to come before lineHeight is
            // reset.
            y = y + lineHeight + spaceY;
            nextX = x + hint.width() + spaceX;
            lineHeight = 0;
        }
        if (!testOnly) {
            item->setGeometry(QRect(QPoint(x, y), hint));
        }
        x = nextX;
        lineHeight = qMax(lineHeight, hint.height());
    }
    // Measured from the top of rect, margins included. If those cards are 100 high with a row gap
    // of 25, the second row starts at 145 and the result is 145 + 100 + 20 = 265.
    return y + lineHeight - rect.y() + bottom;
}

int FlowLayout::SmartSpacing(QStyle::PixelMetric pm) const
{
    // A top-level layout asks its widget's style, a nested one takes over the outer layout's
    // spacing, and one without a parent yields -1, which sends ItemSpacing() to the item's style.
    QObject* parentObject = parent();
    if (!parentObject) {
        return -1;
    }
    if (parentObject->isWidgetType()) {
        auto* parentWidget = static_cast<QWidget*>(parentObject);
        return parentWidget->style()->pixelMetric(pm, nullptr, parentWidget);
    }
    return static_cast<QLayout*>(parentObject)->spacing();
}
