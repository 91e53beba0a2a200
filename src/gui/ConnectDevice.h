#pragma once

#include <QWidget>

class FactoryInterface;
class QLabel;
class TimerInterface;

// The page anonymous work shows while no scanner sees a port: it asks the user to connect a
// device and animates dots behind its scanning text.
class ConnectDevice : public QWidget {
    Q_OBJECT
public:
    ConnectDevice(FactoryInterface* factory, QWidget* parent);
    ~ConnectDevice() override;

    QString ScanningText() const;

public Q_SLOTS:
    void OnLanguageChanged();

private Q_SLOTS:
    void OnAnimateDots();

private:
    QLabel* m_header = nullptr;
    QLabel* m_scanning = nullptr;
    QLabel* m_image = nullptr;
    QLabel* m_helper = nullptr;
    QLabel* m_v9Label = nullptr;
    QLabel* m_v9Image = nullptr;
    QLabel* m_keshLabel = nullptr;
    QLabel* m_keshImage = nullptr;
    TimerInterface* m_timer = nullptr;
};
