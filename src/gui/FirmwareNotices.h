#pragma once

#include <QDialog>

class DesktopServicesInterface;
class QLabel;
class QProgressBar;

// Shown while firmware is written into a V9 device. The user cannot close it: only its owner ends
// it, by hiding it (and usually deleting it), when the upgrade ends or the device goes away.
class NoticeFirmwareUpdateProgress : public QDialog {
    Q_OBJECT
public:
    NoticeFirmwareUpdateProgress(const QString& textKey, QWidget* parent);
    ~NoticeFirmwareUpdateProgress() override;

    void ResetProgress();
    int Progress() const;
    QString TextKey() const { return m_textKey; }
    // Ends the notice while keeping the object: hidden, then the (refused) close request.
    void Dismiss();
    // Ends the notice the owner holds, if any, deletes it and empties the owner's pointer.
    static void DismissAndDelete(NoticeFirmwareUpdateProgress*& notice);

public Q_SLOTS:
    void onFirmwareUpdateProgress(quint8 Percentage);

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString m_textKey;
    QLabel* m_labelNotice = nullptr;
    QProgressBar* m_progressBar = nullptr;
};

// After the Tarvo's firmware was copied onto its drive: how to finish the upgrade (unplug, plug
// back, wait while the Tarvo restarts).
class NoticeFirmwareUpgraded : public QDialog {
public:
    explicit NoticeFirmwareUpgraded(QWidget* parent);
};

// A first-generation Tarvo was found; this application does not support it.
class NoticeTarvoV1Found : public QDialog {
    Q_OBJECT
public:
    NoticeTarvoV1Found(QWidget* parent, DesktopServicesInterface* desktop);

public Q_SLOTS:
    void on_line3_linkActivated(const QString& link);

private:
    DesktopServicesInterface* m_desktop;
};
