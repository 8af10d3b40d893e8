#include "myapp.h"

#include "assets.h"
#include "login.h"
#include "navigationstack.h"
#include "noticebar.h"
#include "splashscreen.h"
#include "uilog.h"
#include "writesinflight.h"

#include <QCloseEvent>
#include <QIcon>
#include <QVBoxLayout>

MyApp::MyApp(QWidget *parent)
    : MyApp(splash::Duration, parent)
{
}

MyApp::MyApp(std::chrono::milliseconds splashDuration, QWidget *parent)
    : QWidget(parent)
    , m_stack(new NavigationStack(this))
{
    setWindowTitle(tr("Tollgate"));
    setWindowIcon(QIcon(Assets::logoPath()));
    setMinimumSize(480, 560);
    resize(1000, 700);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stack);
    m_stack->push(new splash(splashDuration));
    returnToLoginWhenSessionEnds(m_stack);
}

void MyApp::closeEvent(QCloseEvent *event)
{
    WritesInFlight *writes = WritesInFlight::of(m_stack);
    if (writes->count() == 0) {
        QWidget::closeEvent(event);
        return;
    }
    event->ignore();
    if (m_closing)
        return;
    qCInfo(lcUi, "window closes once %d write(s) in flight are answered", writes->count());
    m_closing = true;
    m_stack->setEnabled(false);
    m_stack->noticeBar()->showNotice(tr("Saving\u2026"), 0); // until the writes are answered
    connect(writes, &WritesInFlight::settled, this, &MyApp::writesSettled,
            Qt::SingleShotConnection);
}

void MyApp::writesSettled(const QStringList &failures)
{
    m_closing = false;
    m_stack->setEnabled(true);
    if (failures.isEmpty()) {
        close();
        return;
    }
    // The failure's notice is up already (the form's flow shows it); the window stays with it.
    qCWarning(lcUi, "window kept open: %lld write(s) failed", qlonglong(failures.size()));
}
