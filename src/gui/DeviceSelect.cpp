/*
 * Lays out the start screen as one column of image tiles under a title and turns a click on a tile
 * into signals for whoever switches screens. Two tiles share StartAnonymousWork, which puts the
 * anonymous account handler forward before it asks for the next screen. The other two ask for a
 * login, and one of them opens the diagnostics instead when Shift is held. The handler comes from
 * the factory, may be null, and is deleted with the widget.
 */
#include "gui/DeviceSelect.h"

#include "core/AppSettingsInterface.h"
#include "core/FactoryInterface.h"
#include "core/LogCategories.h"
#include "gui/CustomPushButton.h"
#include "gui/Translate.h"
#include "network/AccountModelInterface.h"
#include "network/AzureAccountHandler.h"
#include "network/BackOfficeInterface.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QSpacerItem>

namespace {

CustomPushButton* MakeTile(QWidget* parent, const char* name, const QString& image)
{
    auto* tile = new CustomPushButton(parent);
    tile->setObjectName(QString::fromLatin1(name));
    tile->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    tile->setMinimumSize(0, 0);
    // A tile whose image fails to load is still returned and laid out; the log entry is the one
    // sign of it.
    if (!tile->LoadPixmap(image)) {
        qCWarning(LogCategoryGeneral) << "Image" << image << "doesn't exist";
    }
    return tile;
}

} // namespace

// Both pointers may be null. Without a factory there is no anonymous handler, and without a back
// office the handler change is not wired to it; the tiles emit their other signals all the same.
DeviceSelect::DeviceSelect(FactoryInterface* factory, BackOfficeInterface* backOffice, QWidget* parent)
    : QWidget(parent)
    , m_anonymousHandler(
          factory ? factory->CreateAzureAccountHandler(QStringLiteral("http://localhost"), this) : nullptr)
    , m_backOffice(backOffice)
{
    setObjectName(QStringLiteral("DeviceSelect"));
    resize(470, 574);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    setMinimumSize(470, 450);
    // Minimum and maximum width are equal, so the screen stays 470 wide while its height may run
    // from 450 to 720.
    setMaximumSize(470, 720);
    auto* grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setSpacing(6);
    grid->setContentsMargins(11, 11, 11, 11);

    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("labelSelectTitle"));
    m_title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_title->setMinimumWidth(420);
    QFont titleFont = m_title->font();
    titleFont.setPointSize(11);
    titleFont.setWeight(QFont::Bold);
    m_title->setFont(titleFont);
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(false);
    grid->addWidget(m_title, 0, 0);
    grid->addItem(new QSpacerItem(20, 15, QSizePolicy::Minimum, QSizePolicy::Fixed), 1, 0);

    m_tarvoAndTransponder
        = MakeTile(this, "pbTarvoAndTransponder", QStringLiteral(":/res/tarvo_and_transponder_232x222"));
    m_tarvo = MakeTile(this, "pbTarvo", QStringLiteral(":/res/tarvo_rotated_184x185.png"));
    m_vistrelKesh = MakeTile(this, "pbVistrelKesh", QStringLiteral(":/vistrel_kesh@3x"));
    m_vistrelTimer = MakeTile(this, "pbVistrelTimer", QStringLiteral(":/res/VistrelTimer.png"));
    grid->addWidget(m_tarvoAndTransponder, 2, 0);
    grid->addWidget(m_tarvo, 3, 0);
    grid->addWidget(m_vistrelKesh, 4, 0);
    grid->addWidget(m_vistrelTimer, 5, 0);
    // These two titles are set once here; OnLanguageChanged renews just the subtitles of these
    // tiles.
    m_vistrelKesh->SetTitle(QStringLiteral("Vistrel Kesh"));
    m_vistrelTimer->SetTitle(QStringLiteral("Vistrel Timer"));

    if (m_backOffice) {
        connect(this, &DeviceSelect::ChangedAccountHandler, m_backOffice,
            &BackOfficeInterface::OnChangedAccountHandler);
    }

    connect(m_vistrelKesh, &QPushButton::clicked, this, &DeviceSelect::OnVistrelKeshButtonClicked);
    connect(m_tarvoAndTransponder, &QPushButton::clicked, this,
        &DeviceSelect::OnTarvoAndTransponderButtonClicked);
    connect(m_tarvo, &QPushButton::clicked, this, &DeviceSelect::OnTarvoButtonClicked);
    connect(m_vistrelTimer, &QPushButton::clicked, this, &DeviceSelect::OnVistrelTimerButtonClicked);

    // Font properties in a style sheet win over setFont, so the title shows at 15 pixels, not at
    // the 11 points set above.
    m_title->setStyleSheet(QStringLiteral("font-size: 15px;\nfont-weight: bold;\nfont-style: normal;\n"
                                          "line-height: normal;\ntext-align: center;\ncolor: #1b2529"));
    // Must follow the creation of the title and the tiles, which it uses without a null check.
    OnLanguageChanged();
}

DeviceSelect::~DeviceSelect() { delete m_anonymousHandler; }

AccountHandlerInterface* DeviceSelect::GetAnonymousAccountHandler() const { return m_anonymousHandler; }

void DeviceSelect::OnLanguageChanged()
{
    m_title->setText(Tr("tuvoLabel_SelectDevice"));
    m_tarvoAndTransponder->SetTitle(Tr("tuvoLabel_V9WithTarvo"));
    m_tarvo->SetTitle(Tr("tuvoLabel_TarvoOnly"));
    m_tarvoAndTransponder->SetSubtitle(Tr("tuvoLabel_TarvoAndTransponder"));
    m_tarvo->SetSubtitle(Tr("tuvoLabel_Tarvo"));
    m_vistrelKesh->SetSubtitle(Tr("tuvoLabel_VistrelKesh"));
    m_vistrelTimer->SetSubtitle(Tr("tuvoLabel_VistrelTimer"));
}

// The handler is logged out and announced before StartWorkingAnonymous, so directly connected
// receivers of the latter find the back office already told. Without a handler the work still
// starts, with no account change.
void DeviceSelect::StartAnonymousWork()
{
    if (m_anonymousHandler) {
        m_anonymousHandler->GetAccountModel()->SetLoggedOut();
        Q_EMIT ChangedAccountHandler(m_anonymousHandler);
    }
    Q_EMIT StartWorkingAnonymous();
}

void DeviceSelect::OnTarvoAndTransponderButtonClicked() { StartAnonymousWork(); }

void DeviceSelect::OnVistrelKeshButtonClicked() { StartAnonymousWork(); }

void DeviceSelect::OnTarvoButtonClicked()
{
    if (QGuiApplication::keyboardModifiers().testFlag(Qt::ShiftModifier)) {
        Q_EMIT ShowDiagnosticsDialog();
        return;
    }
    Q_EMIT SwitchToAzureLogin();
    // The login request has already gone out whatever the connection state. When the state reads
    // false, the request to work without internet follows it, so receivers get both in this order.
    if (AppSettingsInterface::Instance()->GetServerConnectionState()->IsFalse()) {
        Q_EMIT StartWorkingWithoutInternet();
    }
}

void DeviceSelect::OnVistrelTimerButtonClicked() { Q_EMIT SwitchToSalesForceLogin(); }

void DeviceSelect::showEvent(QShowEvent* event) { QWidget::showEvent(event); }
