/*
 * Builds a card with a round picture button and a centred action button, and opens the products
 * page through the desktop service when the action slot runs. The page address is put together
 * anew for each call, so it follows the current language and account server.
 */
#include "gui/PanelRegisterNew.h"

#include "core/AppSettingsInterface.h"
#include "core/LanguageInterface.h"
#include "platform/DesktopServicesInterface.h"

#include <QPushButton>
#include <QUrl>

PanelRegisterNew::PanelRegisterNew(QWidget* parent)
    : PanelBase(parent)
{
    auto* form = new QWidget(this);
    form->setObjectName(QStringLiteral("PanelRegisterNew"));
    form->setGeometry(0, 0, 455, 180);
    m_buttonRegisterNew = new QPushButton(form);
    m_buttonRegisterNew->setObjectName(QStringLiteral("buttonRegisterNew"));
    m_buttonRegisterNew->setGeometry(181, 49, 94, 94);
    m_buttonRegisterNew->setMaximumSize(94, 94);
    m_buttonRegisterNew->setFocusPolicy(Qt::NoFocus);
    m_buttonRegisterNew->setIconSize(QSize(94, 94));
    m_buttonRegisterNew->setStyleSheet(QStringLiteral(
        "QPushButton#buttonRegisterNew{border-image:url(:/res/add_round.png);border:none;outline:none;}\n"
        "QPushButton#buttonRegisterNew:pressed{border-image:url(:/res/add_round_black.png);border:none;"
        "outline:none;}\n"
        "QPushButton#buttonRegisterNew:hover{border-image:url(:/res/add_round_black.png);border:none;"
        "outline:none;}"));
    // A child widget created later lies above its earlier siblings, so without this the form would
    // cover the action button.
    form->stackUnder(ActionButton());

    const QString style = BuildButtonStyle(QStringLiteral("#FFFFFF"), QStringLiteral("#008CBA"))
        + QStringLiteral("QPushButton:hover{background-color:black;}");
    ShowActionButtonCentred(QStringLiteral("tuvoButton_RegisterNewTrans"), style);
    SetAction(REGISTER_NEW);
}

QUrl PanelRegisterNew::ProductsPageUrl()
{
    // Nothing is put between the server address and the language code, so the address has to end
    // in a slash; with the code "en" the path goes on as "en/products/".
    return QUrl(AppSettingsInterface::Instance()->GetAccountServerUrl()
        + Languages::Instance()->GetCurrentLanguageCode() + QStringLiteral("/products/"));
}

void PanelRegisterNew::OnActionButton()
{
    if (m_desktop) {
        m_desktop->OpenUrl(ProductsPageUrl());
    }
}
