#pragma once

#include <QWidget>

class QLabel;

// One icon-and-text row on a device card (the transponder card's battery row).
class LabelItem : public QWidget {
    Q_OBJECT
public:
    explicit LabelItem(QWidget* parent = nullptr);

    void SetText(const QString& key);
    void ShowLessThanOneDay();
    void ShowMoreThanOneDay();
    void ShowMoreThanDays(quint8 days);
    void ShowBatteryFullDays();

    QString Text() const;

public Q_SLOTS:
    void OnLanguageChanged();

private:
    void ShowBatteryText(const QString& text, bool full);

    QString m_textKey;
    QLabel* m_leadingIcon = nullptr;
    QLabel* m_labelText = nullptr;
};
