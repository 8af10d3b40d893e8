#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class BusyButton;
class FormKey;
class Screen;
struct AuthResult;
struct DatabaseResult;

// How a form screen runs its one action. A press of the button validates the form's fields and,
// when they are valid, makes the screen's call; from then on the flow is the same for every
// form:
// - one call at a time: the button is busy (disabled, spinning) until the reply arrives;
// - without a backend, a notice says why and nothing is sent;
// - a failure leaves the screen and its input as they are, and a notice gives the reason;
// - a success runs the screen's next step (a new screen, or back) and shows its notice;
// - a reply that arrives after the screen has left the stack changes nothing on screen.
//
// The flow belongs to its screen and dies with it; so do the replies bound to it.
class FormSubmit final : public QObject {
    Q_OBJECT

public:
    // Handed to the backend call as its reply; it ends the flow's call.
    class Done final {
    public:
        void operator()(const DatabaseResult &result) const;
        void operator()(const AuthResult &result) const;

    private:
        friend class FormSubmit;
        explicit Done(FormSubmit *flow)
            : m_flow(flow)
        {
        }
        QPointer<FormSubmit> m_flow;
    };

    // Why the call cannot be made now (no backend), or empty when it can.
    using Readiness = std::function<QString()>;
    // Starts the call; its reply goes to done.
    using Call = std::function<void(const Done &done)>;
    // What the screen does once the call has succeeded, while it is still on the stack.
    using Next = std::function<void()>;

    // key holds the fields validated before each call; it and button belong to screen.
    FormSubmit(Screen *screen, BusyButton *button, FormKey *key);

    // failureLog names what did not happen, for the log ("vehicle not registered").
    void setCall(const char *failureLog, Readiness readiness, Call call);
    // successNotice is shown over whatever screen next leaves on top.
    void setSuccess(const QString &successNotice, Next next);

    // Validates the fields, then runs the call when they are valid.
    void submit();
    // Runs the call as the form stands, without validating.
    void run();

    BusyButton *button() const { return m_button; }
    bool isRunning() const;

private:
    void finish(bool ok, const QString &message, const QString &detail);
    void notify(const QString &text);

    Screen *m_screen;
    BusyButton *m_button;
    FormKey *m_key;
    const char *m_failureLog = "form not submitted";
    Readiness m_readiness;
    Call m_call;
    QString m_successNotice;
    Next m_next;
};
