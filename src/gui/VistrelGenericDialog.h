#pragma once

#include "gui/BaseDialog.h"

class QGridLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QStackedWidget;

// The timer screens' small in-window dialog: an optional header image, a header, up to four
// content lines and one OK button. Subclasses fill the texts and hide what they do not use; the
// dialog deletes itself when closed.
class VistrelGenericDialog : public BaseDialog {
    Q_OBJECT
public:
    explicit VistrelGenericDialog(QWidget* parent);
    ~VistrelGenericDialog() override;

    QWidget* WindowFrame() const { return m_windowFrame; }
    QGridLayout* FrameLayout() const { return m_frameLayout; }
    QHBoxLayout* HeaderLayout() const { return m_headerLayout; }
    QHBoxLayout* ButtonLayout() const { return m_buttonLayout; }
    QStackedWidget* ContentStackedWidget() const { return m_stack; }
    QWidget* SimpleView() const { return m_simpleView; }
    QGridLayout* LabelsLayout() const { return m_labelsLayout; }
    QLabel* HeaderImage() const { return m_headerImage; }
    QLabel* Header() const { return m_header; }
    // index 1..4; null outside that range
    QLabel* ContentLine(int index) const;
    QPushButton* Button() const { return m_button; }

protected:
    void OnShowing() override;

private:
    void BuildForm();

    QWidget* m_windowFrame = nullptr;
    QGridLayout* m_frameLayout = nullptr;
    QHBoxLayout* m_headerLayout = nullptr;
    QHBoxLayout* m_buttonLayout = nullptr;
    QStackedWidget* m_stack = nullptr;
    QWidget* m_simpleView = nullptr;
    QGridLayout* m_labelsLayout = nullptr;
    QLabel* m_headerImage = nullptr;
    QLabel* m_header = nullptr;
    QLabel* m_lines[4] = {};
    QPushButton* m_button = nullptr;
};
