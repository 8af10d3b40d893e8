/*
 * Carries a form from the button press to the answer of its backend call. submit() validates and
 * hands over to run(), which checks readiness, fills a shared call record, marks the button busy
 * and passes a Done to the screen's call. The answer comes back through Done: finish() handles it
 * while the screen is on the stack, otherwise it is logged and shown as a notice. The record holds
 * guarded pointers and its own texts, so an answer can arrive after the form is gone.
 */
#include "formsubmit.h"

#include "authresult.h"
#include "busybutton.h"
#include "databaseresult.h"
#include "navigationstack.h"
#include "noticebar.h"
#include "screen.h"
#include "textfield.h"
#include "theme.h"
#include "uilog.h"
#include "writesinflight.h"

#include <QLineEdit>

struct FormSubmit::Done::Call {
    QPointer<FormSubmit> flow;
    QPointer<NavigationStack> stack;
    QPointer<WritesInFlight> writes;
    QString successNotice;
    QByteArray failureLog;
    bool answered = false;
};

FormSubmit::Done::Done(std::shared_ptr<Call> call)
    : m_call(std::move(call))
{
}

QObject *FormSubmit::Done::context() const
{
    if (m_call->writes)
        return m_call->writes;
    return m_call->flow;
}

void FormSubmit::Done::operator()(const DatabaseResult &result) const
{
    answer(result.ok(), result.message, result.path);
}

void FormSubmit::Done::operator()(const AuthResult &result) const
{
    answer(result.ok(), result.message, result.reason);
}

void FormSubmit::Done::answer(bool ok, const QString &message, const QString &detail) const
{
    Call &call = *m_call;
    if (call.answered)
        return;
    // Set before finish(), whose next step may change the stack: the handler connected in run()
    // would otherwise show the pending notice for a call already answered.
    call.answered = true;
    if (call.flow && call.flow->m_screen->isOnStack()) {
        call.flow->finish(ok, message, detail);
    } else {
        // The form was left while its call ran; the call went on all the same.
        if (call.flow)
            call.flow->m_button->setBusy(false);
        if (ok) {
            qCInfo(lcUi, "%s: done after the form was left", call.failureLog.constData());
        } else {
            qCWarning(lcUi, "%s: %s (%s), after the form was left", call.failureLog.constData(),
                      qPrintable(message), qPrintable(detail));
        }
        const QString notice = ok ? call.successNotice : message;
        if (call.stack && !notice.isEmpty())
            call.stack->showNotice(notice);
    }
    // Matches the begin() in run() on either path, once per call.
    if (call.writes)
        call.writes->end(ok, message);
}

FormSubmit::FormSubmit(Screen *screen, const QList<TextField *> &fields, BusyButton *button)
    : QObject(screen)
    , m_screen(screen)
    , m_button(button)
{
    for (TextField *field : fields)
        m_fields.addField(field);
    if (!m_button)
        m_button = makeButton();
    connect(m_button, &BusyButton::clicked, this, &FormSubmit::submit);
}

// The button has no parent yet; the code that places it must give it one.
BusyButton *FormSubmit::makeButton()
{
    auto *button = new BusyButton(tr("Submit"));
    button->setObjectName(QStringLiteral("submitButton"));
    Theme::styleSubmitButton(button);
    return button;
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
    if (m_fields.validate()) {
        run();
        return;
    }
    if (TextField *field = m_fields.firstWithMessage())
        field->lineEdit()->setFocus(Qt::OtherFocusReason);
}

void FormSubmit::run()
{
    // The disabled button stops only clicks, so calls made straight to run() are stopped here.
    if (isRunning() || !m_call)
        return;
    // An empty problem means ready. The test comes before the button turns busy, so a refused run
    // can be tried again at once.
    if (const QString problem = m_readiness ? m_readiness() : QString(); !problem.isEmpty()) {
        qCWarning(lcUi, "%s: %s", m_failureLog, qPrintable(problem));
        notify(problem);
        return;
    }
    auto call = std::make_shared<Done::Call>();
    call->flow = this;
    call->stack = m_screen->navigation();
    call->writes = call->stack ? WritesInFlight::of(call->stack) : nullptr;
    call->successNotice = m_successNotice;
    call->failureLog = m_failureLog;
    // Busy state and write count are set before m_call, so that even a reply given during that
    // call finds both in place.
    m_button->setBusy(true);
    if (call->writes)
        call->writes->begin();
    if (call->stack) {
        // Left while its call runs (Back), the form says that the save goes on, until the
        // answer's own notice replaces this one.
        connect(call->stack, &NavigationStack::changed, this, [this, call] {
            if (!call->answered && !m_screen->isOnStack() && call->stack)
                call->stack->noticeBar()->showNotice(pendingNotice(), 0);
        });
    }
    m_call(Done(call));
}

void FormSubmit::finish(bool ok, const QString &message, const QString &detail)
{
    // Must come before setFocus() below, as a disabled widget cannot take the focus.
    m_button->setBusy(false);
    if (!ok) {
        qCWarning(lcUi, "%s: %s (%s)", m_failureLog, qPrintable(message), qPrintable(detail));
        notify(message);
        // The busy button gave the focus away; it takes it back, so that a key tries again.
        m_button->setFocus(Qt::OtherFocusReason);
        return;
    }
    // The step runs first so that the notice lands over the screen it leaves on top. notify()
    // reads m_screen afterwards, so the step must not delete the screen directly.
    if (m_next)
        m_next();
    if (!m_successNotice.isEmpty())
        notify(m_successNotice);
}

QString FormSubmit::pendingNotice()
{
    return tr("Still saving: the answer will show here when it comes.");
}

void FormSubmit::notify(const QString &text)
{
    // The stack stays known after the screen has left it, so a notice shown after the next
    // screen has come still reaches the window.
    if (NavigationStack *stack = m_screen->navigation())
        stack->showNotice(text);
}
