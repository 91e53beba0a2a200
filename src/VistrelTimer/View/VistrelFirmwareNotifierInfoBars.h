#pragma once

#include "gui/InfoBar.h"

// The bar that offers the cradle's new firmware; its Upgrade button asks the overview's cradle
// firmware controller to open the update dialog again.
class CradleFirmwareNotifierInfoBar : public FirmwareUpdateNotifierInfoBar {
    Q_OBJECT
public:
    // The source is the timer overview that asked for the bar.
    CradleFirmwareNotifierInfoBar(QObject* source, QWidget* parent);
};

// The bar that counts the timer transponders with outdated firmware; it hides itself when none
// is left.
class TransponderFirmwareNotifierInfoBar : public FirmwareUpdateNotifierInfoBar {
    Q_OBJECT
public:
    // The source is the timer overview that asked for the bar.
    TransponderFirmwareNotifierInfoBar(QObject* source, QWidget* parent);

    unsigned Count() const { return m_count; }

public Q_SLOTS:
    void OnFoundOutdatedVistrels(unsigned count);
    void UpdateState(const QVariantList& Arguments = {}) override;
    void OnLanguageChanged() override;

private:
    unsigned m_count = 0;
};
