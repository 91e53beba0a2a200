/*
 * Shows the account's name beside a back icon and decides what a click on that area does. With a
 * logged-in model whose name is not the back text, a click opens a menu for editing the profile or
 * logging out; otherwise it emits LogOut straight away. The model is handed in from outside and
 * may be null, and showEvent adjusts the menu to the kind of account. Profile editing goes through
 * a replaceable desktop service that opens a web address.
 */
#include "gui/PanelHeaderOnline.h"

#include "core/LanguageInterface.h"
#include "core/LogCategories.h"
#include "core/Resources.h"
#include "core/SettingKeys.h"
#include "gui/PixmapLoaders.h"
#include "gui/Translate.h"
#include "network/AccountModelInterface.h"
#include "platform/QtDesktopServices.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QUrl>

PanelHeaderOnline::PanelHeaderOnline(QWidget* parent)
    : QWidget(parent)
    , m_desktopServices(std::make_unique<QtDesktopServices>())
{
    setObjectName(QStringLiteral("PanelHeaderOnline"));
    resize(154, 42);
    setStyleSheet(QStringLiteral(
        "QLabel#fullNameLabel{\nfont-family:Tahoma;\nfont-size:15px;\ncolor:white;\ntext-align:right;\n}"));
    auto* layout = new QHBoxLayout(this);
    layout->setObjectName(QStringLiteral("hboxLayout"));
    layout->setContentsMargins(0, 0, 0, 0);
    m_backIcon = new QLabel(this);
    m_backIcon->setObjectName(QStringLiteral("BackIcon"));
    m_backIcon->setPixmap(RenderSvgPixmap(QSize(22, 22), QStringLiteral(":/back")));
    m_backIcon->setFixedSize(22, 22);
    layout->addWidget(m_backIcon);
    m_fullName = new QLabel(this);
    m_fullName->setObjectName(QStringLiteral("fullNameLabel"));
    m_fullName->setScaledContents(true);
    m_fullName->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    layout->addWidget(m_fullName);

    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("AccountMenu"));
    m_edit = new QAction(this);
    m_edit->setObjectName(QStringLiteral("EditProfileAction"));
    m_logOut = new QAction(this);
    m_logOut->setObjectName(QStringLiteral("LogOutAction"));
    // Comes last because it fills the menu and connects the actions created just above.
    BuildMenu();
}

PanelHeaderOnline::~PanelHeaderOnline() = default;

void PanelHeaderOnline::SetDesktopServices(std::unique_ptr<DesktopServicesInterface> desktopServices)
{
    // A null argument is ignored and the present service stays, so OnEdit can use the pointer
    // without a test.
    if (desktopServices) {
        m_desktopServices = std::move(desktopServices);
    }
}

void PanelHeaderOnline::BuildMenu()
{
    connect(m_edit, &QAction::triggered, this, &PanelHeaderOnline::OnEdit);
    connect(m_logOut, &QAction::triggered, this, &PanelHeaderOnline::OnLogOut);
    m_edit->setIcon(ResourceIcon(QStringLiteral("menu_edit.png")));
    m_logOut->setIcon(ResourceIcon(QStringLiteral("menu_logout.png")));
    m_menu->addAction(m_edit);
    m_menu->addAction(m_logOut);
    m_edit->setEnabled(true);
    m_logOut->setEnabled(true);
    m_menu->setStyleSheet(QStringLiteral("QMenu {background-color:white;font-family:Verdana;font-size:15px;")
        + QStringLiteral("border:2px solid #DDDDDD;border-top:0px solid none;}")
        + QStringLiteral(
            "QMenu::item {width:120;height:30;padding:2px 20px 2px 25px;border:0px;margin-left:5}")
        + QStringLiteral("QMenu::item:selected:disabled {background:white;}")
        + QStringLiteral("QMenu::item:selected:enabled {background:rgba(53,120,191,150);color:white;}"));
    Retranslate();
}

// Run once while the menu is built and again whenever the texts must follow a new language. The
// name label is rewritten only for a model whose short name is a lone "." and only if the label
// already shows something; real names stay untouched.
void PanelHeaderOnline::Retranslate()
{
    m_edit->setText(Tr("tuvoMenu_EditProfile"));
    m_logOut->setText(Tr("tuvoLabel_LogOut"));
    // An account without names shows the back button's text, which follows the language.
    if (m_model && m_model->GetShortName().trimmed() == QStringLiteral(".")
        && !m_fullName->text().isEmpty()) {
        m_fullName->setText(Tr("tuvoButton_Back"));
    }
    // mousePressEvent reads the menu's width before the menu is shown, so the size has to match
    // the new texts already.
    m_menu->adjustSize();
}

// A null model empties the label. The menu's entries are not touched here; showEvent sets them for
// the model it finds.
void PanelHeaderOnline::OnChangedAccountModel(AccountModelInterface* model)
{
    m_model = model;
    m_fullName->setText(model ? model->GetDisplayName() : QString());
}

void PanelHeaderOnline::OnAllowingLogout(bool enabled) { m_logOut->setEnabled(enabled); }

void PanelHeaderOnline::OnEdit()
{
    // The language code is joined directly to the base address with no separator added, followed
    // by "/profile".
    const QString address = ReadBaseAddress(SettingKeys::AccountServer)
        + Languages::Instance()->GetCurrentLanguageCode() + QStringLiteral("/profile");
    m_desktopServices->OpenUrl(QUrl(address));
}

// Serves both the menu entry and the direct click. It only announces the request; the stored model
// is left as it is.
void PanelHeaderOnline::OnLogOut()
{
    qCInfo(LogCategoryServer) << "Logged out" << (m_model ? m_model->GetUserName() : QString());
    Q_EMIT LogOut();
}

void PanelHeaderOnline::mousePressEvent(QMouseEvent* event)
{
    Q_UNUSED(event)
    if (IsLoggedIn(m_model) && m_model->GetDisplayName() != Tr("tuvoButton_Back")) {
        const QPoint corner = m_fullName->mapToGlobal(QPoint(0, m_fullName->height()));
        // Shifts the menu left of the label by three quarters of its own width and 4 pixels below
        // it: a menu 160 wide starts 120 pixels left of the label's edge. exec returns only once
        // the menu is closed.
        m_menu->exec(QPoint(corner.x() - (m_menu->width() * 3) / 4, corner.y() + 4));
        return;
    }
    OnLogOut();
}

void PanelHeaderOnline::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_fullName->show();
    if (IsLoggedIn(m_model) && !m_model->IsSalesforce()) {
        if (!m_menu->actions().contains(m_edit)) {
            // Inserting before the log-out action restores the order from BuildMenu, edit first.
            m_menu->insertAction(m_logOut, m_edit);
        }
    } else {
        // Removing takes the action out of the menu without deleting it, as this widget is its
        // parent, so a later show can insert it again.
        m_menu->removeAction(m_edit);
    }
}
