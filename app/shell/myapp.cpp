#include "myapp.h"

#include "assets.h"
#include "authclient.h"
#include "databaseclient.h"
#include "navigationstack.h"
#include "noticebar.h"
#include "uilog.h"
#include "writesinflight.h"

#include <QCloseEvent>
#include <QIcon>
#include <QScreen>
#include <QShowEvent>

#include <QVBoxLayout>
#include <utility>

MyApp::MyApp(const Opening &opening, QWidget *parent)
    : QWidget(parent)
    , m_stack(new NavigationStack(this))
{
    setWindowTitle(tr("Tollgate"));
    setWindowIcon(QIcon(Assets::logoPath()));
    setMinimumSize(MinimumSize);
    resize(DefaultSize);
    fitToScreen();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stack);
    opening(m_stack);
    tellLateAnswers();
}

void MyApp::fitToScreen()
{
    const QScreen *where = screen();
    if (!where)
        return;
    // The whole window, with the frame the window manager adds (known once it shows), fits the
    // screen's free area (the work area without panels) at any scale factor.
    const QSize frame = frameGeometry().size() - geometry().size();
    const QSize room = where->availableGeometry().size() - frame;
    setMinimumSize(MinimumSize.boundedTo(room));
    if (width() > room.width() || height() > room.height())
        resize(size().boundedTo(room));
}

void MyApp::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!std::exchange(m_fitted, true))
        fitToScreen();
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
    // The window stays, and the outcome with it until the user acts: a notice that timed out
    // would leave an enabled form and no word of what happened to the close.
    qCWarning(lcUi, "window kept open: %lld write(s) failed", qlonglong(failures.size()));
    m_stack->noticeBar()->showNotice(failures.constLast(), 0);
}

void MyApp::tellLateAnswers()
{
    AuthClient::whenInitialised(m_stack, [this](AuthClient *auth, const QString &) {
        if (!auth)
            return;
        DatabaseClient *database = DatabaseClient::instance();
        if (!database)
            return;
        connect(database, &DatabaseClient::lateAnswer, m_stack,
                [this](const DatabaseResult &result) {
                    const QString text =
                        result.ok() ? tr("A change that had no answer in time has been saved.")
                                    : tr("A change that had no answer in time was not saved: %1")
                                          .arg(result.message);
                    qCInfo(lcUi, "late answer shown: %s", result.ok() ? "saved" : "not saved");
                    m_stack->noticeBar()->showNotice(text, 0);
                });
    });
}
