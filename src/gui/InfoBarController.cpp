/*
 * Decides which message bar is on screen and slides it in and out. The general bar and the two
 * firmware bars are pages of one stacked area, while the timer bar has an overlay of its own on
 * top of the parent widget. Bars ask for a change through VisibilityChanged, and
 * OnVisibilityChanged turns that into an animation of the area or the overlay. The firmware bars
 * are made on demand, the cradle bar takes precedence over the transponder bar, and both are
 * retired when their data source dies, the session changes or the scanner connection is lost.
 */
#include "gui/InfoBarController.h"

#include "core/LogCategories.h"
#include "gui/InfoBar.h"

#include <QPropertyAnimation>
#include <QResizeEvent>

namespace {
// These keys also serve as state: m_currentMessage is compared with kNoInternet to tell whether
// the lasting message was the last general one.
const QString kNoInternet = QStringLiteral("tuvoLabel_NoInternetConnection");
const QString kInternetAvailable = QStringLiteral("tuvoLabel_InternetAvailable");
const QString kScannerConnectionLost = QStringLiteral("tuvoLabel_ScannerConnectionLost");
}

InfoBarController::InfoBarController(QStackedWidget* area, QObject* parent)
    : QObject(parent)
    , m_area(area)
{
    qRegisterMetaType<InfoBarTypes::InfoBarType_t>("InfoBarTypes::InfoBarType_t");
    m_generalBar = new InfoBar(ParentWidget());
    m_generalBar->setObjectName(QStringLiteral("GeneralInfoBar"));

    m_areaShowAnimation = new QPropertyAnimation(area, "maximumHeight", this);
    m_areaShowAnimation->setDuration(kSlideMs);
    m_areaShowAnimation->setStartValue(0);
    m_areaShowAnimation->setEndValue(kAreaHeight);
    m_areaHideAnimation = new QPropertyAnimation(area, "maximumHeight", this);
    m_areaHideAnimation->setDuration(kSlideMs);
    m_areaHideAnimation->setStartValue(kAreaHeight);
    m_areaHideAnimation->setEndValue(0);

    connect(this, &InfoBarController::LanguageChanged, m_generalBar, &InfoBar::RetranslateText);
    connect(m_generalBar, &InfoBar::VisibilityChanged, this, &InfoBarController::OnVisibilityChanged);
    // finished comes only when the slide-out reaches its end. Stopping it halfway therefore
    // cancels the hiding, which the code that opens the area relies on.
    connect(m_areaHideAnimation, &QPropertyAnimation::finished, this, [this] {
        if (m_area) {
            m_area->hide();
        }
    });

    if (m_area) {
        // The stacked widget becomes the bar's parent here and shows one page at a time.
        m_area->addWidget(m_generalBar);
        m_area->hide();
    }
}

InfoBarController::~InfoBarController()
{
    if (m_area) {
        m_area->hide();
    }
    if (m_overlay) {
        m_overlay->hide();
    }
    // The overlay is only hidden above, not deleted, since it is a child of the parent widget. The
    // bars that were never made are null, which delete accepts.
    qCDebug(LogCategoryDialog) << "Destroyed InfoBarController";
    delete m_timerBar;
    delete m_areaShowAnimation;
    delete m_areaHideAnimation;
    delete m_overlayShowAnimation;
    delete m_overlayHideAnimation;
    delete m_transponderBar;
    delete m_cradleBar;
    delete m_generalBar;
}

// The maker is used when no transponder bar exists; a bar already made stays as it is. Without a
// maker a request for the bar is only logged.
void InfoBarController::SetTransponderFirmwareBarMaker(FirmwareBarMaker maker)
{
    m_makeTransponderBar = std::move(maker);
}

void InfoBarController::SetCradleFirmwareBarMaker(FirmwareBarMaker maker)
{
    m_makeCradleBar = std::move(maker);
}

// Null when the controller has no parent or its parent is no widget; the overlay is then never
// created.
QWidget* InfoBarController::ParentWidget() const
{
    QObject* p = parent();
    return p && p->isWidgetType() ? static_cast<QWidget*>(p) : nullptr;
}

void InfoBarController::ShowInfoBar(InfoBarTypes::InfoBarType_t Type)
{
    switch (Type) {
    case InfoBarTypes::TransponderFirmwareAvailable:
        // sender() is the object whose signal is being handled, and it becomes the bar's data
        // source. Outside signal handling it is null, and the new bar then follows no source.
        ShowTransponderFirmwareBar(sender());
        break;
    case InfoBarTypes::CradleFirmwareAvailable:
        ShowCradleFirmwareBar(sender());
        break;
    case InfoBarTypes::ScannerConnectionLost:
        ShowScannerConnectionLost();
        break;
    case InfoBarTypes::ScannerConnectionRestored:
        if (m_timerBar && m_timerBar->Type() == InfoBarTypes::ScannerConnectionLost) {
            m_timerBar->Hide();
        }
        break;
    default:
        qCWarning(LogCategoryGeneral) << "Requesting an invalid information bar";
        break;
    }
}

void InfoBarController::ShowTransponderFirmwareBar(QObject* dataSource)
{
    // The data source matters only when the bar is made; later calls reuse the bar with its first
    // source, so null will do for them.
    if (!m_transponderBar) {
        if (!m_makeTransponderBar) {
            qCDebug(LogCategoryDialog) << "No transponder firmware bar available";
            return;
        }
        m_transponderBar = m_makeTransponderBar(dataSource, ParentWidget());
        if (!m_transponderBar) {
            return;
        }
        connect(this, &InfoBarController::LanguageChanged, m_transponderBar,
            &FirmwareUpdateNotifierInfoBar::OnLanguageChanged);
        connect(m_transponderBar, &InfoBar::VisibilityChanged, this, &InfoBarController::OnVisibilityChanged);
        FollowDataSource(dataSource, m_transponderBar);
        // The cradle bar goes first: while it exists, a new transponder bar waits suppressed until
        // the cradle bar's clean-up.
        if (m_cradleBar) {
            m_transponderBar->SetSuppressed();
        }
        if (m_area) {
            m_area->addWidget(m_transponderBar);
        }
        m_transponderBar->adjustSize();
    }
    if (m_transponderBar->IsSuppressed()) {
        return;
    }
    // In an open area this already makes the bar visible, so UpdateState sends no signal and
    // nothing slides again. In a closed area the bar stays invisible, and the signal from
    // UpdateState opens the area.
    if (m_area) {
        m_area->setCurrentWidget(m_transponderBar);
    }
    m_transponderBar->UpdateState();
}

void InfoBarController::ShowCradleFirmwareBar(QObject* dataSource)
{
    if (!m_cradleBar) {
        if (!m_makeCradleBar) {
            qCDebug(LogCategoryDialog) << "No cradle firmware bar available";
            return;
        }
        m_cradleBar = m_makeCradleBar(dataSource, ParentWidget());
        if (!m_cradleBar) {
            return;
        }
        connect(this, &InfoBarController::LanguageChanged, m_cradleBar,
            &FirmwareUpdateNotifierInfoBar::OnLanguageChanged);
        connect(m_cradleBar, &InfoBar::VisibilityChanged, this, &InfoBarController::OnVisibilityChanged);
        // Closing the cradle bar is what lets a waiting transponder bar appear.
        connect(m_cradleBar, &InfoBar::CleanUp, this, &InfoBarController::OnCleanUpCradleUpdate);
        FollowDataSource(dataSource, m_cradleBar);
        if (m_area) {
            m_area->addWidget(m_cradleBar);
        }
        m_cradleBar->adjustSize();
    }
    // Done on each request, not just the first, because the clean-up lifts the suppression while
    // the cradle bar continues to exist.
    if (m_transponderBar) {
        m_transponderBar->SetSuppressed();
    }
    if (m_area) {
        m_area->setCurrentWidget(m_cradleBar);
    }
    m_cradleBar->UpdateState();
}

// Removes both firmware bars before the overlay opens. The transponder bar, if there is one, is
// brought to the front first, so retiring it either closes the area or brings back the no-internet
// message.
void InfoBarController::ShowScannerConnectionLost()
{
    OnCleanUpCradleUpdate();
    OnCleanUpVistrelTransponderUpdate();
    DeleteCradleFirmwareBar();
    CreateOverlay();
    if (!m_timerBar) {
        return;
    }
    m_timerBar->SetMessage(kScannerConnectionLost);
    m_timerBar->SetType(InfoBarTypes::ScannerConnectionLost);
    m_timerBar->UpdateState();
    m_timerBar->adjustSize();
    // UpdateState has already started the slide-in through VisibilityChanged if the bar was not
    // visible. If it was, no signal came, and the overlay is opened here, which also cancels a
    // slide-out under way.
    if (m_overlayShowAnimation->state() != QAbstractAnimation::Running) {
        ShowOverlay();
    }
}

void InfoBarController::DeleteCradleFirmwareBar()
{
    // The member is cleared before the bar is retired, so code reached during the retirement no
    // longer finds it.
    FirmwareUpdateNotifierInfoBar* bar = m_cradleBar;
    m_cradleBar = nullptr;
    RetireFirmwareBar(bar);
}

// Takes a firmware bar out of the area and deletes it; null is ignored. The caller must have
// cleared the member that pointed to it.
void InfoBarController::RetireFirmwareBar(FirmwareUpdateNotifierInfoBar* bar)
{
    if (!bar) {
        return;
    }
    // Has to be read before removeWidget, which makes another page current.
    const bool wasShown = m_area && m_area->isVisible() && m_area->currentWidget() == bar;
    if (m_area) {
        // This only takes the page out of the stack; the bar lives on as the area's child until it
        // is deleted below.
        m_area->removeWidget(bar);
    }
    if (wasShown) {
        // The area does not fall back on some other page: only the lasting no-internet message
        // comes back, otherwise it closes.
        if (m_currentMessage == kNoInternet) {
            m_area->setCurrentWidget(m_generalBar);
        } else {
            m_areaShowAnimation->stop();
            m_areaHideAnimation->stop();
            m_area->hide();
        }
    }
    // Nothing of ours reaches it again, so it never asks its source for anything afterwards.
    disconnect(this, nullptr, bar, nullptr);
    disconnect(bar, nullptr, this, nullptr);
    bar->hide();
    bar->setEnabled(false);
    // A bar whose own signal is being handled goes once that is over.
    if (sender() == bar) {
        bar->deleteLater();
    } else {
        delete bar;
    }
}

void InfoBarController::FollowDataSource(QObject* dataSource, FirmwareUpdateNotifierInfoBar* bar)
{
    if (!dataSource) {
        return;
    }
    // The bar as context: the connection ends with the bar.
    connect(dataSource, &QObject::destroyed, bar, [this, bar] { DropFirmwareBarsOf(bar); });
}

// Called while the data source is being destroyed, when only its QObject part is left. A bar
// already retired but waiting for its deferred deletion matches neither member, so it is not
// retired twice.
void InfoBarController::DropFirmwareBarsOf(FirmwareUpdateNotifierInfoBar* bar)
{
    if (bar == m_transponderBar) {
        m_transponderBar = nullptr;
        RetireFirmwareBar(bar);
    } else if (bar == m_cradleBar) {
        m_cradleBar = nullptr;
        RetireFirmwareBar(bar);
    }
}

// Creates the overlay, its bar and both animations together, once. Code that finds m_timerBar set
// can therefore count on the other three, and without a parent widget all four stay null.
void InfoBarController::CreateOverlay()
{
    if (m_timerBar) {
        return;
    }
    QWidget* parentWidget = ParentWidget();
    if (!parentWidget) {
        qCWarning(LogCategoryDialog) << "Could not find ParentWidget in Info-bar Controller";
        return;
    }
    m_overlay = new QStackedWidget(parentWidget);
    m_overlay->setObjectName(QStringLiteral("InfoBarOverlay"));
    m_overlay->move(0, 0);
    m_overlay->hide();
    m_timerBar = new VistrelTimerInfoBar(parentWidget);
    m_timerBar->setObjectName(QStringLiteral("VistrelTimerInfoBar"));
    m_overlay->addWidget(m_timerBar);
    m_overlay->setCurrentWidget(m_timerBar);
    // The start and end rectangles are set just before each run, because they depend on the width
    // at that moment.
    m_overlayShowAnimation = new QPropertyAnimation(m_overlay, "geometry", this);
    m_overlayShowAnimation->setDuration(kSlideMs);
    m_overlayHideAnimation = new QPropertyAnimation(m_overlay, "geometry", this);
    m_overlayHideAnimation->setDuration(kSlideMs);
    connect(m_timerBar, &InfoBar::VisibilityChanged, this, &InfoBarController::OnVisibilityChanged);
    // The bar covers the header while it shows, but a language switched before it was closed must
    // not leave it in the old language.
    connect(this, &InfoBarController::LanguageChanged, m_timerBar, [this] {
        // Shown again only while it shows (that lays the new text out); a closed bar just takes it.
        if (m_overlay->isVisible()) {
            m_timerBar->UpdateState();
        } else {
            m_timerBar->RetranslateText();
        }
    });
    connect(m_overlayHideAnimation, &QPropertyAnimation::finished, this, [this] {
        if (m_overlay) {
            m_overlay->hide();
        }
    });
}

void InfoBarController::ShowOverlay()
{
    QWidget* parentWidget = ParentWidget();
    if (!m_overlay || !m_timerBar || !parentWidget) {
        return;
    }
    const int w = parentWidget->width();
    // A show request cancels a slide-out still under way, which would otherwise hide the overlay
    // right after it opened.
    m_overlayHideAnimation->stop();
    m_overlayShowAnimation->setStartValue(QRect(0, 0, w, 0));
    m_overlayShowAnimation->setEndValue(QRect(0, 0, w, kAreaHeight));
    m_timerBar->adjustSize();
    m_timerBar->show();
    m_timerBar->raise();
    m_overlay->show();
    m_overlay->raise();
    m_overlayShowAnimation->start();
}

// A general bar already visible changes its text in place; otherwise its signal makes it the
// current page and slides the area in. The key is kept after the area closes, so it tells what was
// last said, not what is on screen.
void InfoBarController::ShowGeneralMessage(const QString& key, bool error)
{
    if (error) {
        m_generalBar->ShowError(key);
    } else {
        m_generalBar->ShowInfo(key);
    }
    m_currentMessage = key;
}

void InfoBarController::OnWorkingWithoutInternet() { ShowGeneralMessage(kNoInternet, false); }

void InfoBarController::OnServerConnectionLost() { ShowGeneralMessage(kNoInternet, false); }

// Replaces the no-internet message by the internet-available one, but only while the area is open;
// otherwise the return of the connection is not announced.
void InfoBarController::OnServerConnected()
{
    if (!m_area || !m_area->isVisible() || m_currentMessage != kNoInternet) {
        return;
    }
    m_areaShowAnimation->stop();
    m_areaHideAnimation->stop();
    // Hiding the area makes the general bar invisible, so the new message signals again and slides
    // in from height 0 instead of just changing the text.
    m_area->hide();
    if (m_overlay) {
        m_overlay->hide();
    }
    ShowGeneralMessage(kInternetAvailable, false);
}

void InfoBarController::OnWorkingOfflineWithInternet() { ShowGeneralMessage(kInternetAvailable, false); }

void InfoBarController::OnServerErrorOccured(const QString& ErrorTextId)
{
    ShowGeneralMessage(ErrorTextId, true);
}

void InfoBarController::OnLoggingOut() { HideOnSessionChange(); }

void InfoBarController::OnLoginSucceeded() { HideOnSessionChange(); }

void InfoBarController::HideOnSessionChange()
{
    if (m_timerBar) {
        // Starts the slide-out through VisibilityChanged. If the no-internet message makes the
        // method return early, this is what closes the overlay.
        m_timerBar->Hide();
    }
    if (m_transponderBar) {
        m_transponderBar->SetSuppressed();
    }
    // The firmware bars belong to the screen of the session that ends: they go with it, whether
    // or not that screen still asks for it.
    OnCleanUpVistrelTransponderUpdate();
    DeleteCradleFirmwareBar();
    // A lost connection outlasts a login or logout, so the area stays open with that message.
    // After any other message the area and the overlay close at once, without sliding.
    if (m_currentMessage == kNoInternet) {
        return;
    }
    m_areaShowAnimation->stop();
    m_areaHideAnimation->stop();
    if (m_area) {
        m_area->hide();
    }
    if (m_overlay) {
        if (m_overlayShowAnimation) {
            m_overlayShowAnimation->stop();
        }
        m_overlay->hide();
    }
}

void InfoBarController::OnVisibilityChanged(bool ShowWidget)
{
    // The sending bar decides between area and overlay. A call that does not come from a widget's
    // signal is ignored.
    QObject* source = sender();
    if (!source || !source->isWidgetType()) {
        return;
    }
    if (source == m_generalBar || (m_transponderBar && source == m_transponderBar)
        || (m_cradleBar && source == m_cradleBar)) {
        if (!m_area) {
            return;
        }
        if (ShowWidget) {
            m_area->setCurrentWidget(static_cast<QWidget*>(source));
            // Without this stop a slide-out still running would reach its end and hide the area
            // just opened.
            m_areaHideAnimation->stop();
            m_area->show();
            m_areaShowAnimation->start();
        } else if (m_area->currentWidget() == source) {
            m_areaShowAnimation->stop();
            m_areaHideAnimation->start();
        }
        // A bar that another one has replaced as the shown page only takes itself back; the area
        // stays open for the bar now shown (the cradle bar's clean-up shows the transponder bar
        // just before the cradle bar asks to be hidden).
        return;
    }
    if (m_timerBar && source == m_timerBar) {
        if (ShowWidget) {
            ShowOverlay();
        } else if (m_overlay) {
            // The overlay's width, not the bar's: until the stack has laid the bar out (a hide
            // asked for while the slide-in has only begun) the bar is as wide as a widget can be,
            // and the overlay would be painted at that width.
            const int w = m_overlay->width();
            m_overlayShowAnimation->stop();
            m_overlayHideAnimation->setStartValue(QRect(0, 0, w, kAreaHeight));
            m_overlayHideAnimation->setEndValue(QRect(0, 0, w, 0));
            m_overlayHideAnimation->start();
        }
    }
}

// Lifts the transponder bar's suppression and shows it; without such a bar nothing happens. Null
// is enough as source because the bar exists already.
void InfoBarController::OnCleanUpCradleUpdate()
{
    if (!m_transponderBar) {
        return;
    }
    m_transponderBar->ClearSuppressed();
    ShowTransponderFirmwareBar(nullptr);
}

// Also used directly when the session changes or the scanner connection is lost; with no
// transponder bar it does nothing.
void InfoBarController::OnCleanUpVistrelTransponderUpdate()
{
    FirmwareUpdateNotifierInfoBar* bar = m_transponderBar;
    m_transponderBar = nullptr;
    RetireFirmwareBar(bar);
}

// Makes an open overlay as wide as the resized widget and leaves its height alone, which the
// animations control. A hidden overlay needs nothing, since ShowOverlay takes the parent's width
// anew.
void InfoBarController::ResizeEvent(QResizeEvent* Event)
{
    if (!Event || !m_overlay || !m_overlay->isVisible()) {
        return;
    }
    if (m_overlay->width() != Event->size().width()) {
        m_overlay->resize(Event->size().width(), m_overlay->height());
    }
}
