#pragma once

#include "model/DeviceModelObserver.h"

#include <QWidget>

#include <map>

class ConnectDevice;
class DeviceScannerModelInterface;
class FactoryInterface;
class QVBoxLayout;

// Anonymous work: shows the page of the first device family whose scanner sees a port, otherwise
// the connect-device page, and re-decides whenever a scanner's port list changes.
class AnonymousScreen : public QWidget, public DeviceModelObserver {
    Q_OBJECT
public:
    using PageMap = std::map<DeviceScannerModelInterface*, QWidget*>;

    AnonymousScreen(const PageMap& pages, FactoryInterface* factory, QWidget* parent);
    ~AnonymousScreen() override;

    // The page on show.
    QWidget* ActivePage() const { return m_activePage; }
    ConnectDevice* ConnectDevicePage() const { return m_connectDevice; }

public Q_SLOTS:
    void OnDeviceModelUpdated(unsigned What) override;

Q_SIGNALS:
    void LanguageChanged();

private:
    void ShowActivePage();

    PageMap m_pages;
    ConnectDevice* m_connectDevice = nullptr;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_activePage = nullptr;
};
