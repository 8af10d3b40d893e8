/*
 * Turns a caller, a path and the tree store into the inputs the rule set judges, and its outcome
 * into a decision. A write is judged first from its head, then with its values in checkWrite,
 * which takes over a permission already granted. Snapshots of the data are built afresh within a
 * call, so no decision rests on what an earlier one read.
 */
#include "accesspolicy.h"

#include "textcase.h"

#include <QDateTime>

AccessPolicy::AccessPolicy(std::shared_ptr<const RuleSet> rules, TreeStore *tree)
    : m_rules(std::move(rules))
    , m_tree(tree)
{
}

// Without a caller, r.auth keeps its default; the time is in milliseconds since the epoch, as a
// double.
RuleSet::Request AccessPolicy::request(const std::optional<AuthContext> &auth) const
{
    RuleSet::Request r;
    r.now = double(QDateTime::currentMSecsSinceEpoch());
    if (auth)
        r.auth = auth->forRules();
    return r;
}

RulesSnapshots::Reader AccessPolicy::reader() const
{
    // The lambdas copy the pointer instead of capturing this, so a reader depends on the tree
    // store staying alive, not on this object.
    TreeStore *tree = m_tree;
    RulesSnapshots::Reader r;
    r.probe = [tree](const QStringList &path) {
        RulesSnapshots::Probe p;
        QString error;
        if (!tree->probe(path, &p.exists, &p.scalar, &error))
            qWarning("rules could not read the database: %s", qPrintable(error));
        // A location that exists without a scalar of its own is no leaf.
        p.leaf = p.exists && !p.scalar.isUndefined();
        return p;
    };
    r.read = [tree](const QStringList &path) {
        QJsonValue value;
        QString error;
        if (!tree->read(path, &value, &error))
            qWarning("rules could not read the database: %s", qPrintable(error));
        return value;
    };
    return r;
}

AccessPolicy::HeadDecision AccessPolicy::writeHeadCheck(const std::optional<AuthContext> &auth,
                                                        const QStringList &path) const
{
    const RuleSet::Request r = request(auth);
    // This first pass gets no snapshots; only an Unknown outcome goes on to the pass that is given
    // the data.
    switch (m_rules->writeHead(r, path)) {
    case RulesEvaluator::Outcome::True:
        return HeadDecision::Allow;
    case RulesEvaluator::Outcome::False:
        return HeadDecision::Deny;
    case RulesEvaluator::Outcome::Unknown:
        break;
    }
    // What the rules say of the data as it stands refuses at once (a self-made account, which
    // CustomerAccounts does not list). It grants nothing yet: the data may change before the
    // body has arrived, and the write is judged again then.
    RulesSnapshots current(reader());
    if (m_rules->writeHead(r, path, &current) == RulesEvaluator::Outcome::False)
        return HeadDecision::Deny;
    return HeadDecision::NeedsBody;
}

bool AccessPolicy::canRead(const std::optional<AuthContext> &auth, const QStringList &path,
                           QList<QStringList> *consulted) const
{
    RulesSnapshots snapshots(reader());
    const bool granted = m_rules->canRead(request(auth), path, &snapshots);
    // Filled in after the evaluation, which gathers the locations, and for a refusal as well as a
    // grant.
    if (consulted)
        *consulted = snapshots.consulted();
    return granted;
}

bool AccessPolicy::canWrite(const std::optional<AuthContext> &auth, const QStringList &path) const
{
    RulesSnapshots snapshots(reader());
    // The empty list stands for the writes, so no new values take part.
    return m_rules->checkWrite(request(auth), path, {}, &snapshots) == WriteVerdict::Allowed;
}

AccessPolicy::WriteVerdict AccessPolicy::checkWrite(const std::optional<AuthContext> &auth,
                                                    const QStringList &path,
                                                    const QList<TreeStore::Write> &writes,
                                                    bool granted) const
{
    QList<RulesSnapshots::Write> overlay;
    overlay.reserve(writes.size());
    // An undefined value becomes JSON null here, so the overlay holds no undefined values.
    for (const TreeStore::Write &w : writes)
        overlay.append({w.path, w.value.isUndefined() ? QJsonValue() : w.value});
    // The snapshots get the stored data and the overlay together, so the write can be judged
    // before it is applied.
    RulesSnapshots snapshots(reader(), overlay);
    return m_rules->checkWrite(request(auth), path, overlay, &snapshots, granted);
}
