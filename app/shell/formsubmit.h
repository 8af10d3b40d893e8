#pragma once

#include "backendlink.h"
#include "formkey.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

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
