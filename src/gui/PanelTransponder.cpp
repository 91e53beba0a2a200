/*
 * Shows one transponder and keeps a plain pointer to its model, which the battery row and the
 * update offer are worked out from. Setting a model highlights the card, checks whether the
 * battery row may stay and then refreshes the status. The battery row appears once battery
 * information arrives. The card does not own the model, so it has to be detached before the model
 * is destroyed. A click on the update offer only emits a signal, and the result comes back through
 * the completion and error methods.
 */
#include "gui/PanelTransponder.h"

#include "gui/FrameDevices.h"
#include "gui/LabelItem.h"
#include "gui/PixmapLoaders.h"
#include "model/TransponderData.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

PanelTransponder::PanelTransponder(FrameDevices* frame)
    : PanelBase(frame)
{
    BuildForm();
    // The battery row is placed by hand and belongs to no layout. It is created after the form and
    // therefore lies above it.
    m_batteryRow = new LabelItem(this);
    m_batteryRow->move(118, 56);
    m_batteryRow->hide();
    // Without a frame the card still works, but the battery row is not told about language
    // changes.
    if (frame) {
        connect(frame, &FrameDevices::languageChanged, m_batteryRow, &LabelItem::OnLanguageChanged);
    }
    ClearStatus();
}

PanelTransponder::~PanelTransponder() = default;

void PanelTransponder::BuildForm()
{
    auto* form = new QWidget(this);
    form->setObjectName(QStringLiteral("PanelTransponder"));
    form->setGeometry(0, 0, 455, 225);
    form->setMaximumSize(455, 225);
    auto* horizontal = new QHBoxLayout(form);
    horizontal->setObjectName(QStringLiteral("horizontalLayout"));
    horizontal->setSpacing(18);
    horizontal->setContentsMargins(20, 15, 0, 0);

    auto* frame = new QFrame(form);
    frame->setObjectName(QStringLiteral("frame"));
    auto* vertical = new QVBoxLayout(frame);
    vertical->setObjectName(QStringLiteral("verticalLayout_2"));
    vertical->setSpacing(1);
    vertical->setContentsMargins(0, 0, 0, 0);
    m_deviceIcon = new QLabel(frame);
    m_deviceIcon->setObjectName(QStringLiteral("deviceIcon"));
    m_deviceIcon->setFixedSize(72, 136);
    vertical->addWidget(m_deviceIcon);
    m_deviceNumber = new QLabel(frame);
    m_deviceNumber->setObjectName(QStringLiteral("deviceNumber"));
    m_deviceNumber->setStyleSheet(QStringLiteral("color:#4D4D4D;font-family:Ubuntu;font-size:16px;"));
    m_deviceNumber->setAlignment(Qt::AlignCenter);
    m_deviceNumber->setText(QStringLiteral("9999999"));
    vertical->addWidget(m_deviceNumber);
    vertical->addItem(new QSpacerItem(20, 20, QSizePolicy::Minimum, QSizePolicy::Expanding));
    horizontal->addWidget(frame, 0, Qt::AlignTop);

    m_deviceTitle = new QLabel(form);
    m_deviceTitle->setObjectName(QStringLiteral("deviceTitle"));
    m_deviceTitle->setMaximumSize(320, 36);
    m_deviceTitle->setStyleSheet(QStringLiteral("color:#4D4D4D;font-family:TitilliumWeb;font-size:24px;"));
    m_deviceTitle->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_deviceTitle->setText(QStringLiteral("V9 Transponder"));
    horizontal->addWidget(m_deviceTitle, 0, Qt::AlignTop);
    horizontal->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    // The strip and the action button stay above the card's body.
    form->stackUnder(ActionButton());
}

// The first matching type decides the picture, and a transponder of no known type gets the unknown
// one. With null the last picture, number and type name stay on show while the rows and the status
// are refreshed.
void PanelTransponder::SetTransponderModel(TransponderSpecification* transponder)
{
    m_transponder = transponder;
    SetHighlighted();
    if (transponder) {
        if (transponder->IsCarBike()) {
            m_typePicture = QStringLiteral(":/CarBikeTransponder");
        } else if (transponder->IsKart()) {
            m_typePicture = QStringLiteral(":/KartTransponder");
        } else if (transponder->IsMX()) {
            m_typePicture = QStringLiteral(":/MXTransponder");
        } else {
            m_typePicture = QStringLiteral(":/UnknownTransponder");
        }
        m_deviceIcon->setPixmap(LoadScaledPixmap(this, m_typePicture));
        m_deviceNumber->setText(transponder->GetTransponderNumber());
        m_deviceTitle->setText(transponder->GetTypeName());
    }
    LayoutRows();
    UpdateStatus();
}

// Swaps the model without touching the picture, number or title, unlike SetTransponderModel().
void PanelTransponder::SetDeviceModel(TransponderSpecification* transponder)
{
    m_transponder = transponder;
    SetHighlighted();
    LayoutRows();
    UpdateStatus();
}

// Drops the model but leaves the status and a running busy display as they are; OnNoTransponder()
// ends those too.
void PanelTransponder::DetachDeviceModel()
{
    m_transponder = nullptr;
    SetNormal();
    LayoutRows();
}

void PanelTransponder::OnNoTransponder()
{
    // A repeated report changes nothing, so a status set since the first one stays.
    if (!m_transponder) {
        return;
    }
    StopBusyAndWatcher();
    m_transponder = nullptr;
    SetNormal();
    LayoutRows();
    UpdateStatus();
}

bool PanelTransponder::MatchesLabel(const QString& label) const
{
    return m_transponder && m_transponder->GetTransponderNumber() == label;
}

bool PanelTransponder::ShowsBattery() const { return m_transponder && m_transponder->HasMinimumFirmware(); }

// Only ever hides the row. Showing it is left to ShowBatteryView(), which has a battery time to
// put in it.
void PanelTransponder::LayoutRows()
{
    if (!ShowsBattery()) {
        m_batteryRow->hide();
    }
}

void PanelTransponder::UpdateStatus()
{
    if (m_transponder && m_transponder->IsFirmwareUpdateAvailable()) {
        ShowFirmwareUpdateRequired();
    } else {
        ClearStatus();
    }
}

// Needs a model, so callers check ShowsBattery() first. The time is in seconds and is sorted by
// whole days of 86400: 90000 gives more than one day, and 200000 gives more than 2 days. The last
// limit is one second short of five days, so 431999 already counts as full.
void PanelTransponder::ShowBatteryView()
{
    const quint32 seconds = static_cast<quint32>(m_transponder->GetBatteryTime());
    if (seconds < 86400) {
        m_batteryRow->ShowLessThanOneDay();
    } else if (seconds < 172800) {
        m_batteryRow->ShowMoreThanOneDay();
    } else if (seconds < 259200) {
        m_batteryRow->ShowMoreThanDays(2);
    } else if (seconds < 345600) {
        m_batteryRow->ShowMoreThanDays(3);
    } else if (seconds < 431999) {
        m_batteryRow->ShowMoreThanDays(4);
    } else {
        m_batteryRow->ShowBatteryFullDays();
    }
    m_batteryRow->show();
}

void PanelTransponder::OnBatteryInfoReceived()
{
    if (ShowsBattery()) {
        ShowBatteryView();
    }
}

void PanelTransponder::OnUploadFirmwareError()
{
    StopBusyAndWatcher();
    // The device keeps its old firmware: the update stays on offer, beside a text short enough to
    // leave the button room.
    if (m_transponder && m_transponder->IsFirmwareUpdateAvailable()) {
        // ShowError() is given NONE, so the action is set after it. OnActionButton() ignores a
        // click unless the action is UPDATE_FIRMWARE.
        ShowError(QStringLiteral("tuvoError_FwUpdateFailed"), NONE);
        SetAction(UPDATE_FIRMWARE);
        ShowActionButtonRight(QStringLiteral("tuvoButton_Update"),
            BuildButtonStyle(QStringLiteral("#4D4D4D"), QStringLiteral("#FFFFFF")));
        return;
    }
    // Reached without a model or when the model reports no update; there is nothing to offer
    // again, so only the error shows.
    ShowError(QStringLiteral("tuvoError_UpgradeFirmware"), NONE);
}

// The status is worked out anew from the model, so the update offer goes away only once the model
// no longer reports an update.
void PanelTransponder::OnFirmwareUploadCompleted()
{
    StopBusyAndWatcher();
    LayoutRows();
    UpdateStatus();
}

void PanelTransponder::OnLanguageChanged()
{
    PanelBase::OnLanguageChanged();
    // The row's wording depends on the battery time, so it is chosen again from the model.
    if (ShowsBattery()) {
        ShowBatteryView();
    }
}

void PanelTransponder::OnActionButton()
{
    if (GetAction() != UPDATE_FIRMWARE) {
        return;
    }
    ShowBusy(QStringLiteral("tuvoProgress_UpgradeFirmware"));
    Q_EMIT DownloadTransponderFirmware();
}

// Ends the busy display without showing an error; failures are reported through
// OnUploadFirmwareError().
void PanelTransponder::OnErrorWatcherTimeOut() { StopBusy(); }
