#pragma once

#include <QCoreApplication>
#include <QPointer>
#include <QString>

// A screen's hold on one of the application's backend clients (AuthClient or DatabaseClient):
// the client, or why there is none. Both are taken in one step when the link is made, so a
// screen never depends on the order in which its own members are built.
template <class Client> class BackendLink final {
public:
    // The application's client, as it stands now.
    BackendLink() { m_client = Client::instance(&m_problem); }
    // A given client (or none), as screens made by a test or by another screen are given.
    explicit BackendLink(Client *client)
        : m_client(client)
    {
    }

    Client *get() const { return m_client.data(); }
    Client *operator->() const { return m_client.data(); }
    explicit operator bool() const { return !m_client.isNull(); }

    // Why there is no client, in words for the user; empty while there is one.
    QString problem() const
    {
        if (m_client)
            return {};
        if (!m_problem.isEmpty())
            return m_problem;
        return QCoreApplication::translate("BackendLink", "The backend is not available.");
    }

private:
    QPointer<Client> m_client;
    QString m_problem;
};
