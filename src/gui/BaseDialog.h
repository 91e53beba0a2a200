#pragma once

#include <QWidget>

class QGraphicsBlurEffect;
class QGraphicsDropShadowEffect;
class QGridLayout;

// The in-window modal overlay: a frameless tool window centred over the widget that opened it,
// which stays blurred and disabled while the dialog exists. Escape, Return and Enter close it.
class BaseDialog : public QWidget {
    Q_OBJECT
public:
    explicit BaseDialog(QWidget* parent);
    ~BaseDialog() override;

    void SetContent(QWidget* content);
    QWidget* Content() const { return m_content; }

    // Moves w so that it is centred over its parent widget.
    static void CenterOnParent(QWidget* w);

    bool eventFilter(QObject* watched, QEvent* event) override;

protected:
    virtual void OnShowing() = 0;
    // Escape, Return or Enter reached the dialog; the base closes it.
    virtual void OnCloseKeyPressed();

public Q_SLOTS:
    virtual void OnPressed();

private:
    QGraphicsBlurEffect* m_blur = nullptr;
    QWidget* m_content = nullptr;
    QWidget* m_frame = nullptr;
    QGridLayout* m_frameLayout = nullptr;
    QGraphicsDropShadowEffect* m_shadow = nullptr;
};
