#include "formsubmit.h"

#include "authresult.h"
#include "busybutton.h"
#include "databaseresult.h"
#include "formkey.h"
#include "navigationstack.h"
#include "screen.h"
#include "uilog.h"

void FormSubmit::Done::operator()(const DatabaseResult &result) const
{
    if (m_flow)
        m_flow->finish(result.ok(), result.message, result.path);
}

void FormSubmit::Done::operator()(const AuthResult &result) const
{
    if (m_flow)
        m_flow->finish(result.ok(), result.message, result.reason);
}

FormSubmit::FormSubmit(Screen *screen, BusyButton *button, FormKey *key)
    : QObject(screen)
    , m_screen(screen)
    , m_button(button)
    , m_key(key)
{
    connect(m_button, &BusyButton::clicked, this, &FormSubmit::submit);
}

void FormSubmit::setCall(const char *failureLog, Readiness readiness, Call call)
{
    m_failureLog = failureLog;
    m_readiness = std::move(readiness);
    m_call = std::move(call);
}

void FormSubmit::setSuccess(const QString &successNotice, Next next)
{
    m_successNotice = successNotice;
    m_next = std::move(next);
}

bool FormSubmit::isRunning() const
{
    return m_button->isBusy();
}

void FormSubmit::submit()
{
    if (!m_key || m_key->validate())
        run();
}

void FormSubmit::run()
{
    if (isRunning() || !m_call)
        return;
    if (const QString problem = m_readiness ? m_readiness() : QString(); !problem.isEmpty()) {
        qCWarning(lcUi, "%s: %s", m_failureLog, qPrintable(problem));
        notify(problem);
        return;
    }
    m_button->setBusy(true);
    m_call(Done(this));
}

void FormSubmit::finish(bool ok, const QString &message, const QString &detail)
{
    m_button->setBusy(false);
    // Left by its back control meanwhile: what was sent stays done, nothing else happens.
    if (!m_screen->isOnStack())
        return;
    if (!ok) {
        qCWarning(lcUi, "%s: %s (%s)", m_failureLog, qPrintable(message), qPrintable(detail));
        notify(message);
        return;
    }
    if (m_next)
        m_next();
    if (!m_successNotice.isEmpty())
        notify(m_successNotice);
}

void FormSubmit::notify(const QString &text)
{
    // The stack stays known after the screen has left it, so a notice shown after the next
    // screen has come still reaches the window.
    if (NavigationStack *stack = m_screen->navigation())
        stack->showNotice(text);
}
