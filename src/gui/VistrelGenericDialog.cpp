/*
 * Assembles the dialog's widget tree and gives it its default state: OK text on the button, only
 * the first two content lines visible and no header image. BuildForm creates the widgets and
 * layouts, and the constructor then adjusts them and passes the finished frame to the base class.
 * Subclasses change the result afterwards through the accessors, so the object names, grid cells
 * and line order set here are what they build on. OnShowing logs the texts as they stand at that
 * moment.
 */
#include "gui/VistrelGenericDialog.h"

#include "core/LogCategories.h"
#include "gui/Translate.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QStackedWidget>

VistrelGenericDialog::VistrelGenericDialog(QWidget* parent)
    : BaseDialog(parent)
{
    // Has to come first: the widget pointers used below are null until the form is built.
    BuildForm();
    m_button->setText(Tr("tuvoButton_GenericOk"));
    m_button->adjustSize();
    m_button->setFocus();
    m_lines[2]->hide();
    m_lines[3]->hide();
    m_headerImage->hide();
    // Reacts when the button goes down, not when it is released. The string form looks OnPressed
    // up by name at run time, so renaming that slot breaks the connection without a compile error.
    connect(m_button, SIGNAL(pressed()), this, SLOT(OnPressed()));
    SetContent(m_windowFrame);
    m_stack->setCurrentIndex(0);
}

VistrelGenericDialog::~VistrelGenericDialog() = default;

QLabel* VistrelGenericDialog::ContentLine(int index) const
{
    // Callers count from 1, the array from 0: index 4 yields m_lines[3], while 0 and 5 yield null.
    if (index < 1 || index > 4) {
        return nullptr;
    }
    return m_lines[index - 1];
}

void VistrelGenericDialog::OnShowing()
{
    // Hidden lines are logged too, so a line nobody filled appears with its "TextLabel"
    // placeholder.
    qCInfo(LogCategoryDialog) << "Showing" << m_header->text() << m_lines[0]->text() << m_lines[1]->text()
                              << m_lines[2]->text() << m_lines[3]->text();
}

void VistrelGenericDialog::BuildForm()
{
    setObjectName(QStringLiteral("VistrelGenericDialog"));
    resize(481, 321);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setMinimumWidth(480);
    setFocusPolicy(Qt::StrongFocus);
    setWindowTitle(QStringLiteral("Form"));
    // The selector matches the object name set above. If that name changes, here or in a subclass,
    // the transparent background no longer applies and the area around the frame's rounded corners
    // is painted.
    setStyleSheet(QStringLiteral("#VistrelGenericDialog {\nbackground-color: transparent;\n}"));

    m_windowFrame = new QWidget(this);
    m_windowFrame->setObjectName(QStringLiteral("WindowFrame"));
    m_windowFrame->setGeometry(0, 0, 481, 321);
    // These type selectors reach every widget and label inside the frame. A child that should look
    // different needs a more specific rule, as the header has with #Header.
    m_windowFrame->setStyleSheet(
        QStringLiteral("QWidget {\nbackground-color:white;\nborder-radius:5px\n}\nQLabel {\nfont-family: "
                       "Tahoma;\nfont-size: 15px;\nline-height: normal;\ntext-align: center;\ncolor: "
                       "#1b2529;\n}"));

    m_frameLayout = new QGridLayout(m_windowFrame);
    m_frameLayout->setObjectName(QStringLiteral("gridLayout_2"));
    m_frameLayout->setSpacing(1);
    m_frameLayout->setContentsMargins(1, 1, 1, 1);

    m_frameLayout->addItem(new QSpacerItem(22, 22, QSizePolicy::Fixed, QSizePolicy::Minimum), 1, 0);
    m_frameLayout->addItem(new QSpacerItem(20, 22, QSizePolicy::Minimum, QSizePolicy::Fixed), 1, 1);

    m_headerLayout = new QHBoxLayout();
    m_headerLayout->setObjectName(QStringLiteral("horizontalLayout_2"));
    m_headerLayout->setContentsMargins(1, 1, 1, 1);
    m_headerImage = new QLabel(m_windowFrame);
    m_headerImage->setObjectName(QStringLiteral("HeaderImage"));
    m_headerImage->setText(QStringLiteral("TextLabel"));
    m_headerLayout->addWidget(m_headerImage);
    m_headerLayout->addItem(new QSpacerItem(10, 26, QSizePolicy::Fixed, QSizePolicy::Minimum));
    m_header = new QLabel(m_windowFrame);
    m_header->setObjectName(QStringLiteral("Header"));
    m_header->setStyleSheet(QStringLiteral("#Header {\nfont-style:bold;\nfont-size:18px;\n}"));
    m_header->setText(QStringLiteral("TextLabel"));
    m_headerLayout->addWidget(m_header);
    m_headerLayout->addItem(new QSpacerItem(40, 22, QSizePolicy::Expanding, QSizePolicy::Minimum));
    // The header takes rows 2 and 3 and columns 1 to 3, leaving columns 0 and 4 to the side
    // margins made by the spacers.
    m_frameLayout->addLayout(m_headerLayout, 2, 1, 2, 3);

    m_frameLayout->addItem(new QSpacerItem(20, 22, QSizePolicy::Minimum, QSizePolicy::Fixed), 4, 1);

    m_stack = new QStackedWidget(m_windowFrame);
    m_stack->setObjectName(QStringLiteral("ContentStackedWidget"));
    // Created without a parent; adding it to the stack further down hands over ownership.
    m_simpleView = new QWidget();
    m_simpleView->setObjectName(QStringLiteral("SimpleView"));
    m_labelsLayout = new QGridLayout(m_simpleView);
    m_labelsLayout->setObjectName(QStringLiteral("gridLayout_labels"));
    // Object names count from 1 like ContentLine(), so m_lines[0] is "ContentLine1".
    for (int i = 0; i < 4; ++i) {
        m_lines[i] = new QLabel(m_simpleView);
        m_lines[i]->setObjectName(QStringLiteral("ContentLine%1").arg(i + 1));
        m_lines[i]->setText(QStringLiteral("TextLabel"));
    }
    m_lines[0]->setScaledContents(true);
    m_lines[0]->setWordWrap(true);
    m_lines[2]->setScaledContents(true);
    m_lines[2]->setWordWrap(true);
    m_labelsLayout->addWidget(m_lines[0], 1, 0);
    m_labelsLayout->addWidget(m_lines[1], 2, 0);
    m_labelsLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 3, 0);
    m_labelsLayout->addWidget(m_lines[2], 4, 0);
    m_labelsLayout->addWidget(m_lines[3], 5, 0);
    m_labelsLayout->addItem(new QSpacerItem(20, 22, QSizePolicy::Minimum, QSizePolicy::Fixed), 6, 0);
    m_stack->addWidget(m_simpleView);
    m_frameLayout->addWidget(m_stack, 6, 1, 1, 3);

    m_frameLayout->addItem(new QSpacerItem(22, 22, QSizePolicy::Fixed, QSizePolicy::Minimum), 6, 4);

    m_buttonLayout = new QHBoxLayout();
    m_buttonLayout->setObjectName(QStringLiteral("horizontalLayout"));
    // The expanding spacer pushes the button to the right edge.
    m_buttonLayout->addItem(new QSpacerItem(133, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_button = new QPushButton(m_windowFrame);
    m_button->setObjectName(QStringLiteral("Button"));
    m_button->setMinimumWidth(60);
    m_button->setText(QStringLiteral("PushButton"));
    m_button->setStyleSheet(QStringLiteral(
        "QPushButton{\nheight: 47px;\nborder-radius: 5px;\nbackground-color: #1988c6;\nborder: "
        "solid 2px #1988c6;\nfont-family: Tahoma;\nfont-size: 15px;\nfont-weight: "
        "bold;\nfont-style: normal;\nline-height: normal;\ntext-align: center;\ncolor: "
        "#fdfdfd;\npadding-left:10px;\npadding-right:10px;\n}\nQPushButton:disabled{"
        "background-color:#B2DDEB;}\nQPushButton:hover{background-color:rgba(25,136,198,75%);"
        "}\nQPushButton:pressed{background-color:#000000;}"));
    m_buttonLayout->addWidget(m_button);
    m_frameLayout->addLayout(m_buttonLayout, 8, 1, 1, 3);

    m_frameLayout->addItem(new QSpacerItem(22, 9, QSizePolicy::Minimum, QSizePolicy::Fixed), 9, 2);
}
