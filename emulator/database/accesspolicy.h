#pragma once

#include "authcontext.h"
#include "ruleset.h"
#include "treestore.h"

#include <QStringList>
#include <memory>
#include <optional>

// Who may read and write what: the database's security rules (RuleSet), judged against the
// data in the tree store. Without a valid token, auth is null to the rules.
class AccessPolicy final {
public:
    // What the head of a write request (its path and token) already tells: Deny when no write
    // at or below path could be granted to this caller whatever the body holds, Allow when any
    // would be, NeedsBody when the answer depends on the body (the paths a PATCH names).
    // Allow grants the permission only: the body's values must still pass checkWrite.
    enum class HeadDecision { Deny, Allow, NeedsBody };
    using WriteVerdict = RuleSet::WriteVerdict;

    AccessPolicy(std::shared_ptr<const RuleSet> rules, TreeStore *tree);

    HeadDecision writeHeadCheck(const std::optional<AuthContext> &auth,
                                const QStringList &path) const;

    // consulted, when given, receives the locations of the database the answer rests on.
    bool canRead(const std::optional<AuthContext> &auth, const QStringList &path,
                 QList<QStringList> *consulted = nullptr) const;
    // The permission for a write at path, its values left aside.
    bool canWrite(const std::optional<AuthContext> &auth, const QStringList &path) const;
    // The whole write, as the tree stands now (within the transaction that will apply it).
    // granted: writeHeadCheck() allowed it, so only the values are judged.
    WriteVerdict checkWrite(const std::optional<AuthContext> &auth, const QStringList &path,
                            const QList<TreeStore::Write> &writes, bool granted = false) const;

private:
    RuleSet::Request request(const std::optional<AuthContext> &auth) const;
    RulesSnapshots::Reader reader() const;

    std::shared_ptr<const RuleSet> m_rules;
    TreeStore *m_tree;
};
