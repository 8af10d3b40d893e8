#pragma once

#include "backendlink.h"
#include "formkey.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class BusyButton;
class Screen;
class TextField;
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
// - a form left (by its back control) while its call runs says so with a notice that stays
//   until the answer comes;
// - a reply that arrives after the screen has left the stack moves no screen, but its notice, of
// success or of failure, still shows over whatever screen is on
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

    // Starts the call with the backend's client; its reply goes to done.
    template <class Client> using Call = std::function<void(Client *client, const Done &done)>;
    // What the screen does once the call has succeeded, while it is still on the stack.
    using Next = std::function<void()>;

    // fields are validated before each call. Without a button, the flow makes one with
    // makeButton(), for the screen to place. All belong to screen.
    FormSubmit(Screen *screen, const QList<TextField *> &fields, BusyButton *button = nullptr);

    // A form's "Submit" (objectName submitButton).
    static BusyButton *makeButton();

    // The call goes to the client of link, a member of the screen; without one, a notice says
    // why. failureLog names what did not happen, for the log ("vehicle not registered").
    template <class Client>
    void setCall(const char *failureLog, const BackendLink<Client> &link, Call<Client> call)
    {
        m_failureLog = failureLog;
        m_readiness = [&link] { return link.problem(); };
        m_call = [&link, call = std::move(call)](const Done &done) { call(link.get(), done); };
    }
    // successNotice is shown over whatever screen next leaves on top.
    void setSuccess(const QString &successNotice, Next next);

    // Validates the fields, then runs the call when they are valid.
    void submit();
    // Runs the call as the form stands, without validating.
    void run();

    // Shown, until the answer comes, once a form has been left while its call runs.
    static QString pendingNotice();

    BusyButton *button() const { return m_button; }
    bool isRunning() const;

private:
    void finish(bool ok, const QString &message, const QString &detail);
    void notify(const QString &text);

    Screen *m_screen;
    FormKey m_fields;
    BusyButton *m_button;
    const char *m_failureLog = "form not submitted";
    std::function<QString()> m_readiness;
    std::function<void(const Done &done)> m_call;
    QString m_successNotice;
    Next m_next;
};
