#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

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
// - fields with a message take the focus (the first of them) and nothing is sent;
// - a failure leaves the screen and its input as they are, a notice gives the reason, and the
//   focus goes back to the button, so that Space or Return tries again;
// - a success runs the screen's next step (a new screen, or back) and shows its notice;
// - a reply that arrives after the screen has left the stack (by its back control) moves no
//   screen, but its notice, of success or of failure, still shows over whatever screen is on
//   top: what was submitted is saved even so, and the user must know it.
//
// The flow belongs to its screen and dies with it. A call runs with Done::context() as its
// context, which lives as long as the window: the window counts it among its writes in flight
// (WritesInFlight) and does not close before its answer.
class FormSubmit final : public QObject {
    Q_OBJECT

public:
    // Handed to the backend call as its reply; it ends the flow's call. Copies share one call,
    // which is answered once.
    class Done final {
    public:
        void operator()(const DatabaseResult &result) const;
        void operator()(const AuthResult &result) const;
        // The context object to make the call with: it outlives the form.
        QObject *context() const;

    private:
        friend class FormSubmit;
        struct Call;
        explicit Done(std::shared_ptr<Call> call);
        void answer(bool ok, const QString &message, const QString &detail) const;
        std::shared_ptr<Call> m_call;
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
