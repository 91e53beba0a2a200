#pragma once

#include "gui/InfoBarTypes.h"

#include <QObject>
#include <QPointer>
#include <QStackedWidget>
#include <QString>

#include <functional>

class FirmwareUpdateNotifierInfoBar;
class InfoBar;
class QPropertyAnimation;
class QResizeEvent;
class QWidget;
class VistrelTimerInfoBar;

// Owns and shows every message bar of the main window: the general bar and the two timer firmware
// bars as pages of the message area below the top bar, whose height slides between 0 and 62
// pixels, and the timer-cradle bar in an overlay over the top of the window.
class InfoBarController : public QObject {
    Q_OBJECT
public:
    static constexpr int kAreaHeight = 62;
    static constexpr int kSlideMs = 400;

    // Makes a firmware bar for the screen that asked for it (its data source) with the given parent.
    using FirmwareBarMaker
        = std::function<FirmwareUpdateNotifierInfoBar*(QObject* dataSource, QWidget* parent)>;

    InfoBarController(QStackedWidget* area, QObject* parent);
    ~InfoBarController() override;

    // The timer screens provide their two firmware bars; until then those requests show nothing.
    void SetTransponderFirmwareBarMaker(FirmwareBarMaker maker);
    void SetCradleFirmwareBarMaker(FirmwareBarMaker maker);

    InfoBar* GeneralBar() const { return m_generalBar; }
    FirmwareUpdateNotifierInfoBar* TransponderFirmwareBar() const { return m_transponderBar; }
    FirmwareUpdateNotifierInfoBar* CradleFirmwareBar() const { return m_cradleBar; }
    VistrelTimerInfoBar* TimerBar() const { return m_timerBar; }
    QStackedWidget* Overlay() const { return m_overlay; }
    QString CurrentMessage() const { return m_currentMessage; }

public Q_SLOTS:
    void ShowInfoBar(InfoBarTypes::InfoBarType_t Type);
    void OnWorkingWithoutInternet();
    void OnServerConnectionLost();
    void OnServerConnected();
    void OnWorkingOfflineWithInternet();
    void OnServerErrorOccured(const QString& ErrorTextId);
    void OnLoggingOut();
    void OnLoginSucceeded();
    void OnVisibilityChanged(bool ShowWidget);
    void OnCleanUpCradleUpdate();
    void OnCleanUpVistrelTransponderUpdate();
    void ResizeEvent(QResizeEvent* Event);

Q_SIGNALS:
    void LanguageChanged();

private:
    QWidget* ParentWidget() const;
    void HideOnSessionChange();
    void ShowGeneralMessage(const QString& key, bool error);
    void ShowTransponderFirmwareBar(QObject* dataSource);
    void ShowCradleFirmwareBar(QObject* dataSource);
    void ShowScannerConnectionLost();
    void CreateOverlay();
    void ShowOverlay();
    void DeleteCradleFirmwareBar();
    // Takes a firmware bar out of the area and cuts it off from this controller and its source.
    void RetireFirmwareBar(FirmwareUpdateNotifierInfoBar* bar);
    // A firmware bar made for one screen goes with that screen.
    void FollowDataSource(QObject* dataSource, FirmwareUpdateNotifierInfoBar* bar);
    void DropFirmwareBarsOf(FirmwareUpdateNotifierInfoBar* bar);

    InfoBar* m_generalBar = nullptr;
    FirmwareUpdateNotifierInfoBar* m_transponderBar = nullptr;
    FirmwareUpdateNotifierInfoBar* m_cradleBar = nullptr;
    QPointer<QStackedWidget> m_area;
    QPropertyAnimation* m_areaShowAnimation = nullptr;
    QPropertyAnimation* m_areaHideAnimation = nullptr;
    QPropertyAnimation* m_overlayShowAnimation = nullptr;
    QPropertyAnimation* m_overlayHideAnimation = nullptr;
    QPointer<QStackedWidget> m_overlay;
    VistrelTimerInfoBar* m_timerBar = nullptr;
    QString m_currentMessage;
    FirmwareBarMaker m_makeTransponderBar;
    FirmwareBarMaker m_makeCradleBar;
};
