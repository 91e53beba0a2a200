/*
 * Lays out a grey strip with a text and a login button, kept in the middle by an expanding spacer
 * on either side. The constructor makes the widgets first and then fills in their texts through
 * OnLanguageChanged(), which can be called again for a new language. A click is only passed on as
 * a signal; the banner does no login of its own.
 */
#include "VistrelTimer/View/VistrelTimerOfflineBanner.h"

#include "gui/Translate.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

VistrelTimerOfflineBanner::VistrelTimerOfflineBanner(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("VistrelTimerOfflineBanner"));
    resize(411, 65);
    // The width may shrink but not grow beyond the size hint, while the height stays at the hint,
    // capped at 65 below.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    setMaximumHeight(65);
    auto* outer = new QHBoxLayout(this);
    outer->setObjectName(QStringLiteral("horizontalLayout"));
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("frame"));
    frame->setStyleSheet(QStringLiteral("background-color: rgb(126, 130, 132);\nfont-family: Tahoma;\nfont-size: "
                                        "15px;\nfont-weight: bold;\nfont-style: normal;\nline-height: "
                                        "normal;\ntext-align: center;\ncolor: rgb(255, 255, 255);"));
    outer->addWidget(frame);
    auto* row = new QHBoxLayout(frame);
    row->setObjectName(QStringLiteral("horizontalLayout_2"));
    row->setSpacing(24);
    // Only the side margins go to zero, as the spacers fill the sides; the style's top and bottom
    // margins are kept.
    const QMargins margins = row->contentsMargins();
    row->setContentsMargins(0, margins.top(), 0, margins.bottom());
    row->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_label = new QLabel(frame);
    m_label->setObjectName(QStringLiteral("tuvoLabel_LoginToRenew"));
    m_label->setStyleSheet(QStringLiteral("font-size: 22px;"));
    row->addWidget(m_label);
    m_login = new QPushButton(frame);
    m_login->setObjectName(QStringLiteral("tuvoButton_Login"));
    m_login->setAutoFillBackground(false);
    m_login->setStyleSheet(QStringLiteral(
        "QPushButton:hover{\n\tbackground-color: rgba(25, 136, 198, 75%);\n}\n\nQPushButton{\n\theight: "
        "37px;\n\tborder-radius: 5px;\n\tbackground-color: rgb(25, 136, 198);\n\tborder: 2px solid rgb(255, 255, "
        "255);\n\tpadding-left: 30px;\n\tpadding-right: "
        "30px;\n}\nQPushButton:hover{background-color:rgba(25,136,198,75%);}\n"));
    row->addWidget(m_login);
    row->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    // Both labelled widgets must exist by now, as their pointers have no initial value.
    OnLanguageChanged();
    // Signal to signal: the button's checked argument is dropped on the way.
    connect(m_login, &QPushButton::clicked, this, &VistrelTimerOfflineBanner::LoginClicked);
}

void VistrelTimerOfflineBanner::OnLanguageChanged()
{
    m_label->setText(Tr("tuvoLabel_LoginToRenew"));
    m_login->setText(Tr("tuvoButton_Login"));
}
