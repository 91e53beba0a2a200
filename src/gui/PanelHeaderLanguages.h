#pragma once

#include <QWidget>

class QComboBox;

// The language choice in the top bar: one entry per loaded language with its flag. Choosing an
// entry switches the application's language.
class PanelHeaderLanguages : public QWidget {
    Q_OBJECT
public:
    explicit PanelHeaderLanguages(QWidget* parent = nullptr);
    ~PanelHeaderLanguages() override;

    // ":/res/flag_" and the lower-case display name, or the empty flag when the resources have
    // no image under that name.
    static QString FlagPath(const QString& displayName);

Q_SIGNALS:
    // After a successful switch.
    void languageChanged();

public Q_SLOTS:
    void on_languageChoices_currentIndexChanged(int index);
    // Shows the service's current language as the chosen entry, however it was switched; asks
    // for no switch itself.
    void ShowCurrentLanguage();

private:
    QComboBox* m_choices = nullptr;
};
