#pragma once

#include "rulesevaluator.h"
#include "rulesexpression.h"
#include "rulessnapshots.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QStringList>
#include <memory>
#include <optional>

// A Realtime Database security rules file ({"rules": {...}}, comments allowed), checked and
// ready to judge requests as the service does:
// - .read and .write grant when any rule on the way from the root to the location is true:
//   a grant cascades down and cannot be taken back deeper; nothing granted is refused;
// - every .validate on the way to a write and within the written value must be true where
//   the new data exists (they do not cascade, and a deletion is not validated);
// - $wildcards match any key and capture it; .indexOn is accepted and ignored.
// The word isAdministrator in a rule stands for the administrators' condition (e-mail
// addresses compared in lower case); render() writes it out for deployment.
// A rules file is outside input: its size, nesting and expressions are bounded.
class RuleSet final {
public:
    static constexpr qsizetype MaxFileBytes = 256 * 1024;
    static constexpr int MaxNesting = 32;
    static constexpr char AdministratorWord[] = "isAdministrator";
    static constexpr char ShippedResource[] = ":/tollgate/database.rules.json";

    enum class WriteVerdict { Allowed, Denied, Invalid };

    // Returns nullptr and sets error, naming source, the rule's path and where it went wrong.
    static std::shared_ptr<const RuleSet> load(const QByteArray &text, const QString &source,
                                               const QStringList &administrators, QString *error);
    // The rules shipped with the emulator.
    static QByteArray shippedText();
    // The file with the administrators' condition written out, as JSON for deployment.
    static QByteArray render(const QByteArray &text, const QString &source,
                             const QStringList &administrators, QString *error);
    static QString administratorCondition(const QStringList &administrators);

    struct Request {
        std::optional<QJsonObject> auth; // uid, provider, token
        double now = 0;
    };

    bool canRead(const Request &request, const QStringList &path, RulesSnapshots *snapshots) const;
    // Whether the whole write is granted and its new data valid. With no writes (an empty
    // PATCH), only the permission at path is judged. granted: writeHead() already found a
    // write at path granted, so only the new data is judged.
    WriteVerdict checkWrite(const Request &request, const QStringList &path,
                            const QList<RulesSnapshots::Write> &writes, RulesSnapshots *snapshots,
                            bool granted = false) const;
    // Judged before the written data is known: True when a write at path is granted whatever
    // it holds, False when no write at or below path can be, else Unknown. With current, the
    // rules read the database as it stands (root, data), everything but newData; without, any
    // rule that reads the database is Unknown.
    RulesEvaluator::Outcome writeHead(const Request &request, const QStringList &path,
                                      RulesSnapshots *current = nullptr) const;

    struct Node {
        std::shared_ptr<const RulesExpression::Node> read;
        std::shared_ptr<const RulesExpression::Node> write;
        std::shared_ptr<const RulesExpression::Node> validate;
        QHash<QString, std::shared_ptr<Node>> children;
        QString wildcard; // "$name", or empty
        std::shared_ptr<Node> wildcardNode;

        const Node *child(const QString &key) const;
    };

private:
    // newAtPath: newData at path, when the caller holds it.
    bool grants(const Request &request, const QStringList &path, bool write,
                RulesSnapshots *snapshots, const QJsonValue *newAtPath = nullptr) const;
    bool validateBelow(const Node &node, RulesEvaluator::Context &context,
                       const QJsonValue &value) const;
    bool anyWriteBelow(const Node &node, RulesEvaluator::Context &context) const;

    std::shared_ptr<Node> m_root;
};
