#pragma once

#include "model/SerialNumber.h"

#include <QWidget>

#include <map>

class DeviceScannerInterface;
class FlowLayout;
class VistrelKeshFactory;
class VistrelKeshTransponderView;

// The anonymous Kesh page: one card per connected Kesh transponder, in ascending serial order.
class VistrelKeshDeviceOverview : public QWidget {
    Q_OBJECT
public:
    // Neither the scanner nor the factory is owned.
    VistrelKeshDeviceOverview(DeviceScannerInterface* scanner, VistrelKeshFactory* factory, QWidget* parent);
    ~VistrelKeshDeviceOverview() override;

    // The cards in the order they are laid out.
    QList<VistrelKeshTransponderView*> Cards() const;

public Q_SLOTS:
    void OnDiscoveredDevice(SerialNumber_t SerialNumber);
    void OnLostDevice(SerialNumber_t SerialNumber);

Q_SIGNALS:
    void LanguageChanged();

private:
    void Relayout();

    DeviceScannerInterface* m_scanner;
    VistrelKeshFactory* m_factory;
    // Signed order, as the serial numbers compare in the rest of the family's screens.
    std::map<qint32, VistrelKeshTransponderView*> m_cards;
    QWidget* m_grid = nullptr;
    FlowLayout* m_flowLayout = nullptr;
};
