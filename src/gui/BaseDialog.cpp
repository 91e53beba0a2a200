#include "gui/BaseDialog.h"

#include <QEvent>
#include <QGraphicsBlurEffect>
#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QKeyEvent>
#include <QPointer>

BaseDialog::BaseDialog(QWidget* parent)
    : QWidget(parent)
    , m_blur(new QGraphicsBlurEffect())
    , m_shadow(new QGraphicsDropShadowEffect())
{
    if (objectName().isEmpty()) {
        setObjectName(QStringLiteral("BaseDialog"));
    }
    setWindowTitle(QStringLiteral("Form"));
    resize(480, 262);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setMinimumSize(480, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    auto* gridLayout = new QGridLayout(this);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    gridLayout->setSpacing(0);
    gridLayout->setContentsMargins(5, 5, 5, 5);
    m_frame = new QWidget(this);
    m_frame->setObjectName(QStringLiteral("Frame"));
    gridLayout->addWidget(m_frame, 0, 0);
    m_frameLayout = new QGridLayout(m_frame);
    m_frameLayout->setObjectName(QStringLiteral("gridLayout_2"));
    m_frameLayout->setSpacing(0);
    m_frameLayout->setContentsMargins(0, 0, 0, 0);

    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);

    if (parent) {
        parent->setEnabled(false);
    }
    setEnabled(true);
    if (parent) {
        parent->setGraphicsEffect(m_blur);
    } else {
        delete m_blur;
    }
    m_blur = nullptr;

    m_shadow->setBlurRadius(9);
    m_shadow->setColor(QColor(QStringLiteral("#4D4D4D")));
    m_shadow->setOffset(0, 0);
    m_frame->setGraphicsEffect(m_shadow);

    installEventFilter(this);
}

BaseDialog::~BaseDialog()
{
    QWidget* parent = parentWidget();
    if (!parent) {
        return;
    }
    // Another dialog still open over the same parent keeps it blurred and disabled; the last one
    // to go gives it back.
    const QList<BaseDialog*> siblings = parent->findChildren<BaseDialog*>(Qt::FindDirectChildrenOnly);
    for (BaseDialog* sibling : siblings) {
        if (sibling != this) {
            return;
        }
    }
    parent->setGraphicsEffect(nullptr);
    parent->setEnabled(true);
}

void BaseDialog::SetContent(QWidget* content)
{
    if (!content) {
        return;
    }
    if (m_content) {
        QLayoutItem* old = m_frameLayout->replaceWidget(m_content, content, Qt::FindChildrenRecursively);
        delete old;
        // The replaced content would otherwise stay a visible child of the frame.
        m_content->hide();
        m_content->deleteLater();
    } else {
        m_frameLayout->addWidget(content);
    }
    m_content = content;
}

void BaseDialog::CenterOnParent(QWidget* w)
{
    if (!w || !w->parentWidget()) {
        return;
    }
    QWidget* parent = w->parentWidget();
    const QPoint local(parent->width() / 2 - w->width() / 2, parent->height() / 2 - w->height() / 2);
    w->move(parent->mapToGlobal(local));
}

bool BaseDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == this) {
        if (event->type() == QEvent::Show) {
            CenterOnParent(this);
            OnShowing();
        } else if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter) {
                // Closing deletes the dialog later; the event is still passed on.
                OnCloseKeyPressed();
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void BaseDialog::OnPressed() { close(); }

void BaseDialog::OnCloseKeyPressed() { close(); }
