/*
 * Shows one row made of an icon and a text, which is either a translated key or a battery run
 * time. SetText takes the key route and keeps the key, so that a language switch can translate it
 * again. The battery methods compose a phrase from translated words and hand it to
 * ShowBatteryText, which also picks the icon.
 */
#include "gui/LabelItem.h"

#include "core/Resources.h"
#include "gui/Translate.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>

namespace {

const QPixmap& BatteryChargeIcon()
{
    // A function-local static is loaded at the first call, when the application object exists; a
    // pixmap at namespace scope would be built before it, which Qt does not allow.
    static const QPixmap pixmap = ResourcePixmap(QStringLiteral("label_battery_charge.png"));
    return pixmap;
}

const QPixmap& BatteryFullIcon()
{
    static const QPixmap pixmap = ResourcePixmap(QStringLiteral("label_battery_full.png"));
    return pixmap;
}

} // namespace

LabelItem::LabelItem(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("LabelItem"));
    // 28 high: a line in the Japanese font needs more than 24 pixels at this size.
    resize(310, 28);
    auto* layout = new QHBoxLayout(this);
    layout->setObjectName(QStringLiteral("horizontalLayout"));
    layout->setSpacing(6);
    const QMargins margins = layout->contentsMargins();
    // The style's top and bottom margins would take part of the 28 pixels that a text line needs.
    layout->setContentsMargins(margins.left(), 0, margins.right(), 0);

    m_leadingIcon = new QLabel(this);
    m_leadingIcon->setObjectName(QStringLiteral("leadingIcon"));
    m_leadingIcon->setMaximumSize(24, 18);
    m_leadingIcon->setStyleSheet(QStringLiteral("QLabel#leadingIcon:disabled{\ncolor:#C9C9C9;\n}"));
    m_leadingIcon->setPixmap(QPixmap(QStringLiteral(":/res/label_connected.png")));
    layout->addWidget(m_leadingIcon);

    m_labelText = new QLabel(this);
    m_labelText->setObjectName(QStringLiteral("labelText"));
    m_labelText->setMaximumWidth(270);
    m_labelText->setFont(QFont(QStringLiteral("Ubuntu")));
    m_labelText->setStyleSheet(QStringLiteral("color:#4D4D4D;font-family:Ubuntu;font-size:18px;"));
    m_labelText->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(m_labelText);

    // An explicitly hidden child stays hidden when its parent is shown, so the user of the row has
    // to show it.
    hide();
    setMaximumSize(310, 28);
    setFixedSize(310, 28);
}

void LabelItem::SetText(const QString& key)
{
    m_labelText->setText(Tr(key));
    m_textKey = key;
}

QString LabelItem::Text() const { return m_labelText->text(); }

void LabelItem::OnLanguageChanged() { SetText(m_textKey); }

void LabelItem::ShowBatteryText(const QString& text, bool full)
{
    m_leadingIcon->setPixmap(full ? BatteryFullIcon() : BatteryChargeIcon());
    m_labelText->setText(text);
}

void LabelItem::ShowLessThanOneDay()
{
    ShowBatteryText(Tr("tuvoLabel_LessThan") + QStringLiteral(" 1 ") + Tr("tuvoLabel_Day"), false);
}

void LabelItem::ShowMoreThanOneDay()
{
    ShowBatteryText(Tr("tuvoLabel_MoreThan") + QStringLiteral(" 1 ") + Tr("tuvoLabel_Day"), false);
}

void LabelItem::ShowMoreThanDays(quint8 days)
{
    // With days = 3 the middle part is " 3 ", set between the two translated words.
    ShowBatteryText(
        Tr("tuvoLabel_MoreThan") + QStringLiteral(" %1 ").arg(days, 0, 10) + Tr("tuvoLabel_Days"), false);
}

void LabelItem::ShowBatteryFullDays() { ShowBatteryText(QStringLiteral("5 ") + Tr("tuvoLabel_Days"), true); }
