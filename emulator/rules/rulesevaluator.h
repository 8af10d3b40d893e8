#pragma once

#include "rulesexpression.h"

#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QStringList>
#include <optional>

class RulesSnapshots;

// Evaluates a rule's expression. Evaluation is total: a type error, a call on null or a
// regular expression that costs too much makes the rule false, never a crash.
// For a decision taken before the data is known, the snapshots can be left out: whatever
// depends on them is then Unknown, and && and || still decide where one side settles it.
class RulesEvaluator final {
public:
    enum class Outcome { False, True, Unknown };

    struct Context {
        std::optional<QJsonObject> auth; // uid, provider, token; none when not signed in
        double now = 0;                  // milliseconds since the epoch
        QStringList location;            // where the rule stands: data and newData are here
        // The wildcards' captures on the way; a capture of a null value is not known yet.
        QList<QPair<QString, QString>> captures;
        QSet<QString> unknownCaptures;
        RulesSnapshots *snapshots = nullptr; // none: the data is unknown
        // newData at location, when the caller holds it already (what a write puts there);
        // it must be what snapshots would give.
        const QJsonValue *newHere = nullptr;
        // Before a write's body is known, the snapshots give the current data only: newData is
        // unknown, and so is data where the location is not known (below a wildcard).
        bool newDataUnknown = false;
        bool locationUnknown = false;
    };

    static Outcome evaluate(const RulesExpression::Node &rule, const Context &context);
};
