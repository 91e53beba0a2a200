#include "VistrelTimer/View/VistrelHelpPanels.h"

#include "gui/Translate.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {
QLabel* HelpLabel(const char* key, int size, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(key));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("font-family: Tahoma;font-size: %1px;font-weight: bold;color: rgb(27, 37, 41);")
                             .arg(size));
    return label;
}
}

VistrelLostCradleConnection::VistrelLostCradleConnection(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("VistrelLostCradleConnection"));
    auto* layout = new QVBoxLayout(this);
    m_line = HelpLabel("tuvoLabel_ConnectCradleLine1", 22, this);
    layout->addStretch();
    layout->addWidget(m_line);
    layout->addStretch();
    Retranslate();
}

void VistrelLostCradleConnection::Retranslate() { m_line->setText(Tr("tuvoLabel_ConnectCradleLine1")); }

VistrelNoTranspondersDetected::VistrelNoTranspondersDetected(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("VistrelNoTranspondersDetected"));
    auto* layout = new QVBoxLayout(this);
    m_line = HelpLabel("tuvoLabel_ConnectCradleLine2", 22, this);
    m_help = HelpLabel("tuvoLabel_ConnectCradleHelp2", 15, this);
    layout->addStretch();
    layout->addWidget(m_line);
    layout->addWidget(m_help);
    layout->addStretch();
    Retranslate();
}

void VistrelNoTranspondersDetected::Retranslate()
{
    m_line->setText(Tr("tuvoLabel_ConnectCradleLine2"));
    m_help->setText(Tr("tuvoLabel_ConnectCradleHelp2"));
}
