#pragma once

// Finds the texts of a window that the user cannot read whole: a label or button whose text needs
// more room than the widget has (by the font's metrics, with word wrap where it is set), a text
// that lies partly outside its window or outside a parent that clips it, and two texts drawn over
// each other. Text inside a scroll area counts as reachable where the area can scroll to it.
#include "gui/CustomPushButton.h"

#include <QAbstractScrollArea>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWidget>

namespace TextFit {

struct DrawnText {
    QWidget* widget = nullptr;
    QString text;
    // Where the text is drawn, in the widget's coordinates, at the size it needs.
    QRect rect;
    // The room the widget gives it.
    QRect room;
};

inline QString Describe(const DrawnText& drawn)
{
    QString text = drawn.text.simplified();
    if (text.size() > 60) {
        text = text.left(57) + QStringLiteral("...");
    }
    return QStringLiteral("%1 \"%2\"").arg(drawn.widget->objectName(), text);
}

inline QString Size(const QSize& size)
{
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

inline bool HasText(const QLabel* label)
{
    return !label->text().trimmed().isEmpty() && !label->movie() && label->pixmap(Qt::ReturnByValue).isNull();
}

inline DrawnText LabelText(QLabel* label)
{
    const int margin = label->margin();
    const QRect room = label->contentsRect().adjusted(margin, margin, -margin, -margin);
    const int extraWidth = label->width() - room.width();
    const int extraHeight = label->height() - room.height();
    QSize need;
    if (label->wordWrap()) {
        // The longest word sets the narrowest width; the height follows the label's own width.
        need = QSize(qMax(label->minimumSizeHint().width() - extraWidth, 0),
            label->heightForWidth(label->width()) - extraHeight);
        need.setWidth(qMax(need.width(), qMin(label->sizeHint().width() - extraWidth, room.width())));
    } else {
        need = label->sizeHint() - QSize(extraWidth, extraHeight);
    }
    const QRect rect = QStyle::alignedRect(label->layoutDirection(), label->alignment(), need, room);
    return { label, label->text(), rect, room };
}

// The option the button's style draws it from (QPushButton's own filler is protected).
inline QStyleOptionButton OptionOf(const QPushButton* button)
{
    QStyleOptionButton option;
    option.initFrom(button);
    option.features = QStyleOptionButton::None;
    if (button->isFlat()) {
        option.features |= QStyleOptionButton::Flat;
    }
    if (button->isDefault()) {
        option.features |= QStyleOptionButton::DefaultButton;
    }
    if (button->autoDefault()) {
        option.features |= QStyleOptionButton::AutoDefaultButton;
    }
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    return option;
}

inline DrawnText ButtonText(QPushButton* button)
{
    const QStyleOptionButton option = OptionOf(button);
    const QRect room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    QSize need = button->fontMetrics().size(Qt::TextShowMnemonic, button->text());
    if (!button->icon().isNull()) {
        need.rwidth() += button->iconSize().width() + 4;
        need.setHeight(qMax(need.height(), button->iconSize().height()));
    }
    return { button, button->text(),
        QStyle::alignedRect(button->layoutDirection(), Qt::AlignCenter, need, room), room };
}

// The device tiles draw their own title (one line) and subtitle (wrapped).
inline QList<DrawnText> TileTexts(CustomPushButton* tile)
{
    QList<DrawnText> texts;
    if (!tile->Title().isEmpty()) {
        const QRect room = tile->TitleRect();
        const QSize need = QFontMetrics(tile->TitleFont()).size(0, tile->Title());
        texts.append({ tile, tile->Title(), QRect(room.topLeft(), need), room });
    }
    if (!tile->Subtitle().isEmpty()) {
        const QRect room = tile->SubtitleRect();
        const QRect need = QFontMetrics(tile->SubtitleFont())
                               .boundingRect(QRect(room.topLeft(), QSize(room.width(), 100000)),
                                   Qt::TextWordWrap, tile->Subtitle());
        texts.append({ tile, tile->Subtitle(), QRect(room.topLeft(), need.size()), room });
    }
    return texts;
}

inline QList<DrawnText> TextsOf(QWidget* widget)
{
    if (auto* tile = qobject_cast<CustomPushButton*>(widget)) {
        return TileTexts(tile);
    }
    if (auto* label = qobject_cast<QLabel*>(widget); label && HasText(label)) {
        return { LabelText(label) };
    }
    if (auto* button = qobject_cast<QPushButton*>(widget); button && !button->text().trimmed().isEmpty()) {
        return { ButtonText(button) };
    }
    return {};
}

// The part of rect (in widget's coordinates) that the user can bring into view, in the window's
// coordinates. A scroll area shows any part of its contents in a direction it can scroll; the
// area itself is then checked as a widget of the window.
inline QRect ReachablePart(QWidget* widget, QRect rect, QList<QWidget*>* scrollAreas)
{
    QWidget* window = widget->window();
    for (QWidget* w = widget; w != window; w = w->parentWidget()) {
        rect = rect.intersected(w->rect());
        QWidget* parent = w->parentWidget();
        if (auto* area = qobject_cast<QAbstractScrollArea*>(parent ? parent->parentWidget() : nullptr);
            area && area->viewport() == parent) {
            const QRect view = parent->rect().translated(-w->pos());
            QRect kept = rect;
            if (area->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff) {
                kept.setLeft(qMax(kept.left(), view.left()));
                kept.setRight(qMin(kept.right(), view.right()));
            }
            if (area->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff) {
                kept.setTop(qMax(kept.top(), view.top()));
                kept.setBottom(qMin(kept.bottom(), view.bottom()));
            }
            if (!scrollAreas->contains(area)) {
                scrollAreas->append(area);
            }
            return kept.translated(w->mapTo(window, QPoint(0, 0)));
        }
        rect.translate(w->pos());
    }
    return rect.intersected(window->rect());
}

// A message area slid shut keeps its bar visible at no height: nothing of it is shown.
inline bool IsCollapsed(const QWidget* widget)
{
    for (const QWidget* w = widget; w && !w->isWindow(); w = w->parentWidget()) {
        if (w->width() == 0 || w->height() == 0) {
            return true;
        }
    }
    return false;
}

inline bool IsAncestor(const QWidget* ancestor, const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (w == ancestor) {
            return true;
        }
    }
    return false;
}

// Every text of the window's visible widgets that is cut off, one line each; empty when all fit.
inline QStringList FindCutOffTexts(QWidget* window)
{
    QStringList faults;
    QList<QWidget*> widgets { window };
    widgets += window->findChildren<QWidget*>();
    struct Placed {
        DrawnText drawn;
        QRect text;
        QRect face;
    };
    QList<Placed> placed;
    QList<QWidget*> scrollAreas;
    for (QWidget* widget : std::as_const(widgets)) {
        if (widget->window() != window || !widget->isVisibleTo(window) || IsCollapsed(widget)) {
            continue;
        }
        for (const DrawnText& drawn : TextsOf(widget)) {
            if (drawn.rect.width() > drawn.room.width() + 1
                || drawn.rect.height() > drawn.room.height() + 1) {
                faults.append(QStringLiteral("%1 needs %2 but has %3")
                                  .arg(Describe(drawn), Size(drawn.rect.size()), Size(drawn.room.size())));
            }
            const QRect shown = drawn.rect.intersected(drawn.room);
            const QRect reachable = ReachablePart(widget, shown, &scrollAreas);
            const QRect inWindow = shown.translated(widget->mapTo(window, QPoint(0, 0)));
            if (widget != window && reachable.size() != shown.size()) {
                faults.append(QStringLiteral("%1 lies partly outside its window or parent (%2 of %3 visible)")
                                  .arg(Describe(drawn), Size(reachable.size()), Size(shown.size())));
            }
            // A button hides whatever lies under its whole face, not only under its text.
            const QRect face = qobject_cast<QAbstractButton*>(widget)
                ? widget->rect().translated(widget->mapTo(window, QPoint(0, 0)))
                : inWindow;
            for (const Placed& other : std::as_const(placed)) {
                if ((other.face.intersects(inWindow) || other.text.intersects(face))
                    && !IsAncestor(other.drawn.widget, widget) && !IsAncestor(widget, other.drawn.widget)) {
                    faults.append(
                        QStringLiteral("%1 overlaps %2").arg(Describe(drawn), Describe(other.drawn)));
                }
            }
            placed.append({ drawn, inWindow, face });
        }
    }
    for (QWidget* area : std::as_const(scrollAreas)) {
        QList<QWidget*> outer;
        if (ReachablePart(area, area->rect(), &outer).size() != area->size()) {
            faults.append(
                QStringLiteral("scroll area %1 lies partly outside its window").arg(area->objectName()));
        }
    }
    return faults;
}

} // namespace TextFit
