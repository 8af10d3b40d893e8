/*
 * Builds a page that shows a configuration problem, advice on which file to correct, and a Close
 * button. The problem text arrives through the constructor and is shown unchanged. The page keeps
 * no state of its own, and its one action closes the window.
 */
#include "configproblem.h"

#include "configloader.h"
#include "returnpress.h"
#include "theme.h"
#include "titlebar.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

ConfigProblem::ConfigProblem(const QString &problem, QWidget *parent)
    : Screen(parent)
{
    auto *bar = new TitleBar(tr("Tollgate cannot start"), TitleBar::Kind::Menu, this);
    setTitleBar(bar);

    auto *heading = new QLabel(tr("The configuration could not be read."), this);
    QFont headingFont = heading->font();
    headingFont.setPixelSize(Theme::HeadingFontPixels);
    headingFont.setWeight(QFont::DemiBold);
    heading->setFont(headingFont);
    heading->setWordWrap(true); // longer in other languages than the smallest window is wide

    auto *details = new QLabel(problem, this);
    details->setObjectName(QStringLiteral("problemText"));
    // By default a QLabel guesses whether its text is rich text. Plain text keeps characters such
    // as < and & in the problem as they are.
    details->setTextFormat(Qt::PlainText);
    details->setWordWrap(true);
    details->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // This arg() fills the four markers in one pass and matches them by number, not by place: %1
    // is the text colour although %2 stands first in the string.
    details->setStyleSheet(
        QStringLiteral("QLabel { background: %2; color: %1;"
                       " border: 1px solid %3; border-radius: 6px;"
                       " padding: 12px; font-size: %4px; }")
            .arg(Theme::css(Theme::errorText()), Theme::css(Theme::errorBackground()),
                 Theme::css(Theme::errorBorder()), QString::number(Theme::BodyFontPixels)));

    auto *advice = new QLabel(
        tr("Tollgate reads its connection settings from %1, next to the program or in your "
           "configuration folder. Correct the file, then start Tollgate again.")
            .arg(QLatin1String(ConfigLoader::FileName)),
        this);
    advice->setWordWrap(true);
    // Chained arg() calls each fill the lowest-numbered marker left, so the colour has to come
    // before the size.
    advice->setStyleSheet(QStringLiteral("color: %1; font-size: %2px;")
                              .arg(Theme::css(Theme::labelText()))
                              .arg(Theme::BodyFontPixels));

    auto *close = new QPushButton(tr("Close"), this);
    close->setObjectName(QStringLiteral("closeButton"));
    Theme::stylePrimaryButton(close, 16, 120, 40);
    ReturnPress::install(close);
    // window() is the top-level widget, so the whole window closes and not just this page.
    connect(close, &QPushButton::clicked, this, [this] { window()->close(); });

    auto *column = new QWidget(this);
    column->setMaximumWidth(640);
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(24, 50, 24, 24);
    columnLayout->setSpacing(16);
    columnLayout->addWidget(heading);
    columnLayout->addWidget(details);
    columnLayout->addWidget(advice);
    columnLayout->addSpacing(8);
    columnLayout->addWidget(close, 0, Qt::AlignLeft);
    columnLayout->addStretch();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    // The stretch of 1 gives the column the height that the title bar leaves over.
    layout->addLayout(centred(column), 1);
    setFirstFocus(close);
}
