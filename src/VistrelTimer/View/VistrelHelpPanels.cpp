/*
 * Builds the two help panels, each a cradle picture above a line of text and a help label, from
 * constant records that hold their differences. BuildPanel() makes the widgets without any text
 * and hands back the two labels; only then can a constructor call Retranslate(), which writes
 * through those pointers. The shared base class watches one registered label through an event
 * filter, to underline it under the mouse and to open the downloads page. Only the lost-cradle
 * panel registers its label.
 */
#include "VistrelTimer/View/VistrelHelpPanels.h"

#include "VistrelTimer/View/TimerViewResources.h"
#include "gui/HelpSite.h"
#include "gui/PixmapLoaders.h"
#include "gui/Translate.h"

#include <QDesktopServices>
#include <QEvent>
#include <QLabel>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {
const QSize kCradleImageSize(356, 142);

// What differs between the panels. The two key strings serve twice, as the label's object name and
// as its translation key, so changing one changes both.
struct PanelForm {
    const char* objectName;
    QSize size;
    int topMargin;
    const char* image;
    const char* lineKey;
    int secondSpacerHeight;
    const char* helpKey;
    const char* helpStyle;
    int bottomSpacerHeight;
};

const PanelForm kLostCradle { "VistrelLostCradleConnection", QSize(126, 413), 125, ":/emptyCradle",
    "tuvoLabel_ConnectCradleLine1", 26, "tuvoLabel_ConnectCradleHelp",
    "QLabel{\n  font-weight: normal;\n  line-height: 1.5;\n  text-align: center;\n  color: rgb(25, 136, "
    "198);\n}",
    40 };
// This help style sets its own 15px font size. The style of the other panel sets none, so its help
// text keeps the 22px of the panel's own sheet.
const PanelForm kNoTransponders { "VistrelNoTranspondersDetected", QSize(126, 328), 30, ":/fullCradle",
    "tuvoLabel_ConnectCradleLine2", 5, "tuvoLabel_ConnectCradleHelp2",
    "  font-weight: normal;\n  font-size: 15px;\n  line-height: 1.5;\n  text-align: center;\n  color: "
    "rgb(141, 146, 148);",
    58 };

// Builds a panel's widget tree; gives back its line and help labels.
void BuildPanel(QWidget* panel, const PanelForm& form, QLabel** line, QLabel** help)
{
    InitTimerViewResources();
    panel->setObjectName(QString::fromLatin1(form.objectName));
    panel->resize(form.size);
    panel->setStyleSheet(
        QStringLiteral("QLabel{\n  font-family: Tahoma;\n  font-size: 22px;\n  font-weight: bold;\n  "
                       "font-style: normal;\n  line-height: 1.45;\n  color: rgb(27, 37, 41);\n}"));
    auto* layout = new QVBoxLayout(panel);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    QMargins margins = layout->contentsMargins();
    margins.setTop(form.topMargin);
    layout->setContentsMargins(margins);

    auto* image = new QLabel(panel);
    image->setObjectName(QStringLiteral("tuvoLabel_ConnectCradleImage"));
    image->setPixmap(RenderSvgPixmap(kCradleImageSize, QString::fromLatin1(form.image)));
    layout->addWidget(image, 0, Qt::AlignHCenter);
    layout->addItem(new QSpacerItem(20, 37, QSizePolicy::Minimum, QSizePolicy::Fixed));
    *line = new QLabel(panel);
    (*line)->setObjectName(QString::fromLatin1(form.lineKey));
    (*line)->setAlignment(Qt::AlignCenter);
    layout->addWidget(*line, 0, Qt::AlignHCenter);
    layout->addItem(new QSpacerItem(20, form.secondSpacerHeight, QSizePolicy::Minimum, QSizePolicy::Fixed));
    *help = new QLabel(panel);
    (*help)->setObjectName(QString::fromLatin1(form.helpKey));
    (*help)->setStyleSheet(QString::fromLatin1(form.helpStyle));
    (*help)->setAlignment(Qt::AlignCenter);
    layout->addWidget(*help, 0, Qt::AlignHCenter);
    // The one spacer that may grow: it takes up surplus height, so the image and texts stay at
    // their fixed distances from the top. The form's height is only its preferred size.
    layout->addItem(
        new QSpacerItem(20, form.bottomSpacerHeight, QSizePolicy::Minimum, QSizePolicy::Expanding));
}
}

HelpLabel::HelpLabel(QWidget* parent)
    : QWidget(parent)
{
}

// The label must not be null, as the filter is installed on it at once. If this is called again,
// only the label set last reacts.
void HelpLabel::SetHelpLabel(QLabel* label)
{
    m_helpLabel = label;
    label->installEventFilter(this);
}

bool HelpLabel::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_helpLabel || watched != m_helpLabel) {
        return false;
    }
    switch (event->type()) {
    // Both events share the code, as the underline is simply on for Enter and off for Leave.
    case QEvent::Enter:
    case QEvent::Leave: {
        QFont font = m_helpLabel->font();
        font.setUnderline(event->type() == QEvent::Enter);
        m_helpLabel->setFont(font);
        break;
    }
    case QEvent::MouseButtonRelease:
        QDesktopServices::openUrl(PartnerDownloadsUrl());
        break;
    default:
        break;
    }
    // Returning false lets the label still handle the event itself.
    return false;
}

VistrelLostCradleConnection::VistrelLostCradleConnection(QWidget* parent)
    : HelpLabel(parent)
{
    BuildPanel(this, kLostCradle, &m_line, &m_help);
    setMouseTracking(true);
    m_help->setMouseTracking(true);
    m_help->setOpenExternalLinks(true);
    SetHelpLabel(m_help);
    Retranslate();
}

void VistrelLostCradleConnection::Retranslate()
{
    m_line->setText(Tr(kLostCradle.lineKey));
    m_help->setText(Tr(kLostCradle.helpKey));
    // The text's size changes with the language, so the label is fitted again after each new text.
    m_help->adjustSize();
}

VistrelNoTranspondersDetected::VistrelNoTranspondersDetected(QWidget* parent)
    : HelpLabel(parent)
{
    BuildPanel(this, kNoTransponders, &m_line, &m_help);
    Retranslate();
}

void VistrelNoTranspondersDetected::Retranslate()
{
    m_line->setText(Tr(kNoTransponders.lineKey));
    m_help->setText(Tr(kNoTransponders.helpKey));
    m_help->adjustSize();
    m_line->adjustSize();
}
