#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

// The bar at the bottom of the timer screen while a partner works offline.
class VistrelTimerOfflineBanner : public QWidget {
    Q_OBJECT
public:
    explicit VistrelTimerOfflineBanner(QWidget* parent = nullptr);
public Q_SLOTS:
    void OnLanguageChanged();
Q_SIGNALS:
    void LoginClicked();

private:
    QLabel* m_label;
    QPushButton* m_login;
};
