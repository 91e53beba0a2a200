/*
 * Builds the page as one column of labels, pictures and lines, then lets a repeating timer step
 * the dots behind the scanning text. The constructor creates the labels first, starts the timer if
 * it has a factory, and fills in the texts last through OnLanguageChanged. The number of dots is
 * kept nowhere but in the scanning label: OnAnimateDots counts them there and writes the text anew
 * with the next suffix. A language change writes it without dots, so the cycle starts over.
 */
#include "gui/ConnectDevice.h"

#include "core/FactoryInterface.h"
#include "core/TimerInterface.h"
#include "gui/PixmapLoaders.h"
#include "gui/Translate.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

// The cycle has four steps, so a round from no dots back to none takes 2 seconds.
constexpr int kDotsIntervalMs = 500;

// The next suffix after a text that holds the given number of dots: one to three dots, then none.
QString NextDotsSuffix(quint8 dots)
{
    QString suffix = QStringLiteral(" ");
    // Counts of 0, 1 and 2 give one, two and three dots. A count of 3 is kept out because 3 % 3 +
    // 1 would give one dot and skip the step without dots.
    if (dots != 3) {
        suffix += QString((dots % 3) + 1, QLatin1Char('.'));
    }
    // Pads on the right to four characters, the length of a space and three dots, so the suffix
    // has the same length at each step.
    return QStringLiteral("%1").arg(suffix, -4);
}

// Four spaces, as long as the suffixes with dots; the next tick then counts zero and shows one
// dot.
QString NoDotsSuffix() { return QStringLiteral("%1").arg(QStringLiteral(" "), -4); }

// An empty style, as the picture labels pass, leaves the label with the rules inherited from the
// page's style sheet.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& style)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setStyleSheet(style);
    return label;
}

QFrame* MakeLine(QWidget* parent, const char* name, QFrame::Shape shape)
{
    auto* line = new QFrame(parent);
    line->setObjectName(QString::fromLatin1(name));
    line->setFrameShape(shape);
    line->setFrameShadow(QFrame::Sunken);
    line->setStyleSheet(QStringLiteral("color: #dddddd;"));
    return line;
}

// The layout that receives the spacer through addItem takes ownership of it.
QSpacerItem* FixedHeight(int h) { return new QSpacerItem(20, h, QSizePolicy::Minimum, QSizePolicy::Fixed); }

} // namespace

ConnectDevice::ConnectDevice(FactoryInterface* factory, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ConnectDevice"));
    resize(595, 427);
    // Without this attribute a plain QWidget subclass does not paint the background its style
    // sheet gives it.
    setAttribute(Qt::WA_StyledBackground);
    // The # selectors match object names, so they must stay equal to the names set on this page
    // and on the frame below.
    setStyleSheet(QStringLiteral("QLabel{\n  font-family: Tahoma;\n  color: #1b2529;\n}\n\n"
                                 "QWidget#ConnectDevice{\n\tbackground-color: rgb(243, 244, 244);\n}\n\n"
                                 "#frame{\n\tbackground-color:#ffffff;\n\tborder:solid 0px;\n}"));
    auto* outer = new QVBoxLayout(this);
    outer->setObjectName(QStringLiteral("verticalLayout"));
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("frame"));
    frame->setFrameShape(QFrame::NoFrame);
    outer->addWidget(frame);

    auto* column = new QVBoxLayout(frame);
    column->setObjectName(QStringLiteral("verticalLayout_4"));
    column->setSpacing(0);
    // At the initial width of 595 the side margins leave 595 - 2 * 88 = 419 pixels for the
    // contents.
    column->setContentsMargins(88, 30, 88, 38);

    m_header = MakeLabel(frame, "tuvoLabel_ConnectDeviceHeader",
        QStringLiteral("QLabel{\n  font-size: 22px;\n  font-weight: bold;\n\tcolor: rgb(126, 130, 132);\n}"));
    column->addWidget(m_header, 0, Qt::AlignHCenter);
    column->addItem(FixedHeight(30));
    m_scanning = MakeLabel(frame, "tuvoLabel_ConnectDeviceScanning",
        QStringLiteral(
            "QLabel{\n  font-size: 32px;\n  font-weight: bold;\n  color: #1b2529;\n\tmargin:2px;\n}"));
    m_scanning->setAlignment(Qt::AlignCenter);
    column->addWidget(m_scanning);
    column->addItem(FixedHeight(50));
    m_image = MakeLabel(frame, "tuvoImage_ConnectDevice", QString());
    column->addWidget(m_image, 0, Qt::AlignHCenter);
    // The gap under the picture gives way first when a message bar takes height from the page.
    column->addItem(new QSpacerItem(20, 66, QSizePolicy::Minimum, QSizePolicy::Expanding));
    column->addWidget(MakeLine(frame, "line", QFrame::HLine));
    column->addItem(FixedHeight(24));
    m_helper = MakeLabel(frame, "tuvoLabel_ConnectDeviceHelper",
        QStringLiteral("QLabel{\n  font-family: Tahoma;\n  font-size: 18px;\n  line-height: 1.44;\n}"));
    // The helper takes the column's width and wraps there, centred.
    m_helper->setWordWrap(true);
    m_helper->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    column->addWidget(m_helper);
    column->addItem(FixedHeight(15));

    // Created without a parent; addLayout hands it to the column once it is filled.
    auto* devices = new QHBoxLayout();
    devices->setObjectName(QStringLiteral("horizontalLayout"));
    devices->setSpacing(24);
    // This spacer and its twin at the end of the row share the spare width, which keeps the two
    // devices in the middle.
    devices->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    const QString columnStyle = QStringLiteral("QLabel{\n  font-size: 14px;\n  line-height: 1.71;\n}");
    auto* v9Column = new QVBoxLayout();
    v9Column->setObjectName(QStringLiteral("verticalLayout_2"));
    v9Column->setSpacing(8);
    m_v9Label = MakeLabel(frame, "tuvoLabel_ConnectDeviceV9Transponder", columnStyle);
    m_v9Image = MakeLabel(frame, "tuvoImage_ConnectDeviceV9Transponder", QString());
    v9Column->addWidget(m_v9Label, 0, Qt::AlignHCenter);
    v9Column->addWidget(m_v9Image, 0, Qt::AlignHCenter);
    devices->addLayout(v9Column);
    devices->addWidget(MakeLine(frame, "line_3", QFrame::VLine));
    auto* keshColumn = new QVBoxLayout();
    keshColumn->setObjectName(QStringLiteral("verticalLayout_3"));
    keshColumn->setSpacing(8);
    m_keshLabel = MakeLabel(frame, "tuvoLabel_ConnectDeviceVistrelKesh", columnStyle);
    m_keshImage = MakeLabel(frame, "tuvoImage_ConnectDeviceVistrelKesh", QString());
    keshColumn->addWidget(m_keshLabel, 0, Qt::AlignHCenter);
    keshColumn->addWidget(m_keshImage, 0, Qt::AlignHCenter);
    devices->addLayout(keshColumn);
    devices->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    column->addLayout(devices);

    // Without a factory there is no timer: m_timer stays null and the scanning text stays without
    // dots.
    if (factory) {
        m_timer = factory->CreateTimer(this);
        connect(m_timer, &TimerInterface::TimeOut, this, &ConnectDevice::OnAnimateDots);
        m_timer->SetSingleShot(false);
        m_timer->StartMs(kDotsIntervalMs);
    }

    // Each picture label is fixed to the size its image is rendered for, so the layout neither
    // stretches nor squeezes it.
    m_image->setPixmap(RenderSvgPixmap(QSize(197, 91), QStringLiteral(":/connect_device")));
    m_image->setFixedSize(197, 91);
    m_v9Image->setPixmap(RenderSvgPixmap(QSize(25, 48), QStringLiteral(":/abstract_v9_transponder")));
    m_v9Image->setFixedSize(25, 48);
    m_keshImage->setPixmap(
        RenderSvgPixmap(QSize(25, 48), QStringLiteral(":/abstract_vistrel_kesh_transponder")));
    m_keshImage->setFixedSize(25, 48);
    // Writes to five of the labels, so it has to come after they are created.
    OnLanguageChanged();
}

// Runs before QWidget deletes the remaining children; a QObject deleted here leaves its parent's
// child list, so it is not deleted twice.
ConnectDevice::~ConnectDevice()
{
    if (m_timer) {
        m_timer->Stop();
        delete m_timer;
    }
}

// The text as shown, with the dots and the padding spaces.
QString ConnectDevice::ScanningText() const { return m_scanning->text(); }

void ConnectDevice::OnLanguageChanged()
{
    m_header->setText(Tr("tuvoLabel_ConnectDeviceHeader"));
    m_helper->setText(Tr("tuvoLabel_ConnectDeviceHelper"));
    m_keshLabel->setText(Tr("tuvoLabel_ConnectDeviceVistrelKesh"));
    m_v9Label->setText(Tr("tuvoLabel_ConnectDeviceV9Transponder"));
    m_scanning->setText(Tr("tuvoLabel_ConnectDeviceScanning") + NoDotsSuffix());
    for (QLabel* label : { m_header, m_helper, m_keshLabel, m_v9Label, m_scanning }) {
        label->adjustSize();
    }
}

void ConnectDevice::OnAnimateDots()
{
    // The count covers the translated text as well, so the four-step cycle relies on that text
    // having no dots of its own.
    const auto dots = static_cast<quint8>(m_scanning->text().count(QLatin1Char('.')));
    m_scanning->setText(Tr("tuvoLabel_ConnectDeviceScanning") + NextDotsSuffix(dots));
}
