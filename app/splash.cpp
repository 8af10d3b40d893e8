/*
 * Holds the first screen until two independent events have happened: the timer has run out and the
 * backend has answered. Each calls proceed(), and the later one gets through. With 3000 ms, a
 * backend ready at 800 waits for the timer, and one ready at 4000 moves on at once.
 */
#include "splash.h"

#include "authclient.h"
#include "busyindicator.h"
#include "configproblem.h"
#include "login.h"
#include "navigationstack.h"
#include "theme.h"
#include "uilog.h"

#include <QVBoxLayout>

splash::splash(std::chrono::milliseconds duration, QWidget *parent)
    : Screen(parent)
{
    auto *indicator = new BusyIndicator(this);
    indicator->setObjectName(QStringLiteral("splashIndicator"));
    indicator->setBoxSize(100);
    indicator->setLineCount(5);
    indicator->setLineWidth(2);
    indicator->setColor(Theme::primary());
    indicator->setPeriod(3000);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(indicator, 0, Qt::AlignCenter);

    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &splash::proceed);
    // Started before registering below, so that an answer arriving during that call would already
    // find the timer active.
    m_timer.start(duration);

    AuthClient::whenInitialised(this, [this](AuthClient *client, const QString &error) {
        m_backendSettled = true;
        // proceed() takes an empty problem for success, so a failure without a text needs one
        // here.
        if (!client)
            m_backendProblem = error.isEmpty() ? tr("The backend could not start.") : error;
        proceed();
    });
}

MyApp::Opening splash::opening(std::chrono::milliseconds duration)
{
    return [duration](NavigationStack *stack) {
        stack->push(new splash(duration));
        returnToLoginWhenSessionEnds(stack);
    };
}

void splash::proceed()
{
    if (m_proceeded || m_timer.isActive() || !m_backendSettled || !navigation())
        return;
    // Set before pushing, so the next screen is pushed only once.
    m_proceeded = true;
    if (m_backendProblem.isEmpty()) {
        navigation()->push(new Login);
    } else {
        qCCritical(lcUi, "cannot start: %s", qPrintable(m_backendProblem));
        navigation()->push(new ConfigProblem(m_backendProblem));
    }
}
