/*
 * Turns the text of a security rules file into a tree of compiled rules and answers access
 * questions from it. Loading blanks out comments, parses the JSON and lets a builder compile each
 * rule into nodes that mirror the database's paths, with at most one wildcard child per node.
 * Requests then walk that tree from the root, carrying a context of location, captured wildcard
 * values and snapshots. Read and write rules grant from the top down, while validation must hold
 * along the written path and below it. A three-valued variant judges a write before its data is
 * known.
 */
#include "ruleset.h"

#include "keyrules.h"
#include "textcase.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <utility>

namespace {

using Outcome = RulesEvaluator::Outcome;

// Blanks out // and /* */ comments outside strings, keeping every offset and line in place.
// Returns an error for an unterminated comment or nesting deeper than maxDepth.
QString stripComments(QByteArray *text, int maxDepth)
{
    bool inString = false;
    int depth = 0;
    for (qsizetype i = 0; i < text->size(); ++i) {
        const char c = text->at(i);
        if (inString) {
            // Steps over the escaped character, so that an escaped quote does not end the string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            // Counted here, ahead of the JSON parser, so that excessive nesting is refused before
            // anything recurses into it.
            if (++depth > maxDepth)
                return QStringLiteral("nested more than %1 levels deep").arg(maxDepth);
        } else if (c == '}' || c == ']') {
            --depth;
        } else if (c == '/' && i + 1 < text->size() && text->at(i + 1) == '/') {
            while (i < text->size() && text->at(i) != '\n')
                (*text)[i++] = ' ';
        } else if (c == '/' && i + 1 < text->size() && text->at(i + 1) == '*') {
            const qsizetype end = text->indexOf("*/", i + 2);
            if (end < 0)
                return QStringLiteral("a /* comment is not closed");
            // Newlines survive the blanking, because positions reported later are worked out from
            // this text and must match the file.
            for (qsizetype j = i; j < end + 2; ++j) {
                if (text->at(j) != '\n')
                    (*text)[j] = ' ';
            }
            // Leaves i on the closing slash; the loop's own increment moves past it.
            i = end + 1;
        }
    }
    return {};
}

QString lineAndColumn(const QByteArray &text, qsizetype offset)
{
    const QByteArray before = text.left(offset);
    const qsizetype line = before.count('\n') + 1;
    const qsizetype column = offset - (before.lastIndexOf('\n') + 1) + 1;
    return QStringLiteral("line %1, column %2").arg(line).arg(column);
}

// Reads the file's text into its outer object, the one that holds "rules". The output is assigned
// only on success; on failure the error names the source.
bool readJson(const QByteArray &raw, const QString &source, QJsonObject *rules, QString *error)
{
    if (raw.size() > RuleSet::MaxFileBytes) {
        *error = QStringLiteral("%1: the rules are larger than %2 KiB")
                     .arg(source)
                     .arg(RuleSet::MaxFileBytes / 1024);
        return false;
    }
    QByteArray text = raw;
    // The limit is looser than the builder's on purpose of order: the outer object and "rules"
    // take two levels, so the builder's level n is level n + 2 here. Its first refused level,
    // MaxNesting + 1, arrives as MaxNesting + 3, passes, and is then reported by the builder
    // together with its path.
    const QString problem = stripComments(&text, RuleSet::MaxNesting + 4);
    if (!problem.isEmpty()) {
        *error = QStringLiteral("%1: %2").arg(source, problem);
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *error = QStringLiteral("%1: not valid JSON at %2 (%3)")
                     .arg(source, lineAndColumn(text, parseError.offset), parseError.errorString());
        return false;
    }
    const QJsonObject top = doc.object();
    // For a document that is an array, object() yields an empty object, which fails these tests as
    // well.
    if (!doc.isObject() || top.size() != 1 || !top.value(QStringLiteral("rules")).isObject()) {
        *error = QStringLiteral("%1: the file must be one object with the single key \"rules\" "
                                "holding an object")
                     .arg(source);
        return false;
    }
    *rules = top;
    return true;
}

bool isIdentifierChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$');
}

// Puts the condition in place of the word, outside string literals and not as a property.
QString substitute(const QString &expression, const QString &condition)
{
    static const QString word = QLatin1String(RuleSet::AdministratorWord);
    QString out;
    // A null quote means the scan is outside a string literal; otherwise it holds the character
    // that will close the literal.
    QChar quote;
    for (qsizetype i = 0; i < expression.size(); ++i) {
        const QChar c = expression.at(i);
        if (!quote.isNull()) {
            out.append(c);
            if (c == QLatin1Char('\\') && i + 1 < expression.size())
                out.append(expression.at(++i));
            else if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
            out.append(c);
            continue;
        }
        // The word counts only when it stands alone. With W for the word, "W && x" is replaced,
        // while "myW", "$W", "W2" and "auth.W" are copied unchanged.
        if (QStringView(expression).mid(i).startsWith(word) &&
            (i == 0 || (!isIdentifierChar(expression.at(i - 1)) &&
                        expression.at(i - 1) != QLatin1Char('.'))) &&
            (i + word.size() == expression.size() ||
             !isIdentifierChar(expression.at(i + word.size())))) {
            out.append(condition);
            // One less than the word's length, because the loop adds the last step.
            i += word.size() - 1;
            continue;
        }
        out.append(c);
    }
    return out;
}

bool isRuleKey(const QString &key)
{
    return key == QLatin1String(".read") || key == QLatin1String(".write") ||
           key == QLatin1String(".validate");
}

// Renders every rule's expression in place.
QJsonObject renderNode(const QJsonObject &node, const QString &condition)
{
    QJsonObject out;
    for (auto it = node.begin(); it != node.end(); ++it) {
        // Boolean rules and .indexOn hold no expression and are copied by the last branch.
        if (isRuleKey(it.key()) && it.value().isString())
            out.insert(it.key(), substitute(it.value().toString(), condition));
        else if (it.value().isObject() && !it.key().startsWith(QLatin1Char('.')))
            out.insert(it.key(), renderNode(it.value().toObject(), condition));
        else
            out.insert(it.key(), it.value());
    }
    return out;
}

// Compiles the JSON objects into rule nodes by recursion. A null result means failure and is
// passed straight up through every level, and error() then tells why.
class Builder final {
public:
    explicit Builder(const QString &source)
        : m_source(source)
    {
    }

    // The scope is passed by value, so a capture added for one child is not visible to its
    // siblings. The where argument is the path so far and serves the error messages only.
    std::shared_ptr<RuleSet::Node> build(const QJsonObject &object, const QString &where,
                                         RulesExpression::Scope scope, int depth)
    {
        auto node = std::make_shared<RuleSet::Node>();
        if (depth > RuleSet::MaxNesting)
            return fail(
                where,
                QStringLiteral("rules nested more than %1 levels deep").arg(RuleSet::MaxNesting));
        // The wildcard first: the rules of this level see its capture.
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (!it.key().startsWith(QLatin1Char('$')))
                continue;
            static const QRegularExpression name(QStringLiteral("^\\$[A-Za-z_][A-Za-z0-9_]*$"));
            if (!name.match(it.key()).hasMatch())
                return fail(where + QLatin1Char('/') + it.key(),
                            QStringLiteral("a wildcard is $ and a name of letters, digits or _"));
            if (!node->wildcard.isEmpty())
                return fail(where + QLatin1Char('/') + it.key(),
                            QStringLiteral("a second wildcard beside %1").arg(node->wildcard));
            // A repeated name would make the inner capture hide the outer one. The walk in
            // anyWriteBelow also relies on names being unique along a path when it removes a
            // capture again.
            if (scope.captures.contains(it.key()))
                return fail(where + QLatin1Char('/') + it.key(),
                            QStringLiteral("the wildcard %1 is already used above").arg(it.key()));
            node->wildcard = it.key();
        }
        for (auto it = object.begin(); it != object.end(); ++it) {
            const QString key = it.key();
            const QString path = where + QLatin1Char('/') + key;
            if (isRuleKey(key)) {
                RulesExpression::Scope ruleScope = scope;
                // Only .write and .validate may refer to newData; a read has no new data to offer.
                ruleScope.newData = key != QLatin1String(".read");
                std::shared_ptr<const RulesExpression::Node> rule;
                if (it.value().isBool()) {
                    rule = RulesExpression::constant(it.value().toBool());
                } else if (it.value().isString()) {
                    QString problem;
                    rule = RulesExpression::parse(it.value().toString(), ruleScope, &problem);
                    if (!rule)
                        return fail(path, problem);
                } else {
                    return fail(path, QStringLiteral("a rule must be a string or a boolean"));
                }
                if (key == QLatin1String(".read"))
                    node->read = rule;
                else if (key == QLatin1String(".write"))
                    node->write = rule;
                else
                    node->validate = rule;
                continue;
            }
            // Checked for its shape and then passed over: nothing of it is kept in the node. An
            // empty list is accepted.
            if (key == QLatin1String(".indexOn")) {
                bool ok = it.value().isString();
                if (it.value().isArray()) {
                    ok = true;
                    for (const QJsonValue &v : it.value().toArray())
                        ok = ok && v.isString();
                }
                if (!ok)
                    return fail(path, QStringLiteral(".indexOn must be a name or a list of names"));
                continue;
            }
            // The known names were handled above, so a key with a leading dot that arrives here is
            // refused rather than taken for a path segment.
            if (key.startsWith(QLatin1Char('.')))
                return fail(path, QStringLiteral("unknown rule %1 (known: .read, .write, "
                                                 ".validate, .indexOn)")
                                      .arg(key));
            if (!it.value().isObject())
                return fail(path, QStringLiteral("must be an object of rules"));
            RulesExpression::Scope childScope = scope;
            if (key.startsWith(QLatin1Char('$'))) {
                // The capture joins the scope of the wildcard's own subtree, where the value of
                // that path segment is known.
                childScope.captures.insert(key);
            } else {
                const QString problem = KeyRules::keyError(key);
                if (!problem.isEmpty())
                    return fail(path, problem);
            }
            auto child = build(it.value().toObject(), path, childScope, depth + 1);
            if (!child)
                return nullptr;
            if (key.startsWith(QLatin1Char('$')))
                node->wildcardNode = child;
            else
                node->children.insert(key, child);
        }
        return node;
    }

    QString error() const { return m_error; }

private:
    std::shared_ptr<RuleSet::Node> fail(const QString &where, const QString &message)
    {
        // The first message is kept, so the error reported is the one that stopped the build.
        if (m_error.isEmpty())
            m_error = QStringLiteral("%1: %2: %3").arg(m_source, where, message);
        return nullptr;
    }

    QString m_source;
    QString m_error;
};

// Makes a single-quoted literal for a rule expression. Backslashes and single quotes are escaped,
// so o'hara becomes 'o\'hara' and cannot end the literal early.
QString quoted(const QString &text)
{
    QString out = QStringLiteral("'");
    for (QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('\''))
            out.append(QLatin1Char('\\'));
        out.append(c);
    }
    out.append(QLatin1Char('\''));
    return out;
}

} // namespace

// A literal child takes precedence over the wildcard, even if it holds no rule of the wanted kind;
// the wildcard's rules are not consulted as well. Returns null when neither fits. The pointer
// stays owned by this node.
const RuleSet::Node *RuleSet::Node::child(const QString &key) const
{
    const auto it = children.constFind(key);
    if (it != children.cend())
        return it->get();
    return wildcardNode.get();
}

QString RuleSet::administratorCondition(const QStringList &administrators)
{
    QStringList alternatives;
    for (const QString &email : administrators)
        alternatives.append(QStringLiteral("auth.token.email.toLowerCase() === ") +
                            quoted(TextCase::toLowerCase(email.trimmed())));
    // With no administrators, the condition has to be one that nobody meets.
    if (alternatives.isEmpty())
        return QStringLiteral("false");
    // The null tests come first so that the comparisons are reached only with an email present.
    // The outer brackets keep the condition whole wherever it is put: in "!W" the negation must
    // cover all of it, not just its first part.
    return QStringLiteral("(auth != null && auth.token.email != null && (%1))")
        .arg(alternatives.join(QStringLiteral(" || ")));
}

// Returns empty text when the resource cannot be read, which load() then refuses as invalid rules.
QByteArray RuleSet::shippedText()
{
    QFile file{QString::fromLatin1(ShippedResource)};
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Loads the rules first, so that text with a rule that does not compile is never rendered. The
// output is written anew from the parsed JSON: comments are gone and the layout is Qt's indented
// form.
QByteArray RuleSet::render(const QByteArray &text, const QString &source,
                           const QStringList &administrators, QString *error)
{
    if (!load(text, source, administrators, error))
        return {};
    QJsonObject top;
    // Cannot fail at this point, since load() has just read the same text in the same way.
    readJson(text, source, &top, error);
    const QJsonObject rendered{
        {QStringLiteral("rules"), renderNode(top.value(QStringLiteral("rules")).toObject(),
                                             administratorCondition(administrators))}};
    return QJsonDocument(rendered).toJson(QJsonDocument::Indented);
}

std::shared_ptr<const RuleSet> RuleSet::load(const QByteArray &text, const QString &source,
                                             const QStringList &administrators, QString *error)
{
    QJsonObject top;
    if (!readJson(text, source, &top, error))
        return nullptr;
    // The administrators' condition is checked in place rather than written out: it is in
    // nearly every rule a request meets, and the same comparison as rendering writes.
    QSet<QString> lowerCase;
    // Trimmed and lowercased exactly as administratorCondition() does, so that the check in place
    // and the rendered text name the same accounts.
    for (const QString &email : administrators)
        lowerCase.insert(TextCase::toLowerCase(email.trimmed()));
    RulesExpression::Scope scope;
    // Scopes are copied for each child and rule; sharing one constant set keeps those copies
    // cheap.
    scope.administrators = std::make_shared<const QSet<QString>>(lowerCase);
    Builder builder(source);
    auto root = builder.build(top.value(QStringLiteral("rules")).toObject(),
                              QStringLiteral("/rules"), scope, 0);
    if (!root) {
        *error = builder.error();
        return nullptr;
    }
    auto set = std::shared_ptr<RuleSet>(new RuleSet);
    set->m_root = root;
    return set;
}

// Walks from the root to path and returns true at the first rule that evaluates to True. A grant
// higher up therefore covers everything below it, and a deeper rule cannot take it back. For the
// path a/b up to three rules are tried: at the root, at a and at b.
bool RuleSet::grants(const Request &request, const QStringList &path, bool write,
                     RulesSnapshots *snapshots, const QJsonValue *newAtPath) const
{
    RulesEvaluator::Context context;
    context.auth = request.auth;
    context.now = request.now;
    context.snapshots = snapshots;
    const Node *node = m_root.get();
    for (qsizetype depth = 0;; ++depth) {
        const auto &rule = write ? node->write : node->read;
        if (rule) {
            context.location = path.first(depth);
            // The value in hand belongs to the full path only; at the ancestors the pointer must
            // be null.
            context.newHere = depth == path.size() ? newAtPath : nullptr;
            // Only True grants. An Unknown outcome is treated like False here.
            if (RulesEvaluator::evaluate(*rule, context) == Outcome::True)
                return true;
        }
        if (depth == path.size())
            return false;
        const QString &key = path.at(depth);
        const Node *next = node->child(key);
        if (!next)
            return false;
        // Added after this level's rule has run, so the capture is seen from the wildcard's node
        // downwards.
        if (next == node->wildcardNode.get())
            context.captures.append({node->wildcard, key});
        node = next;
    }
}

bool RuleSet::canRead(const Request &request, const QStringList &path,
                      RulesSnapshots *snapshots) const
{
    return grants(request, path, false, snapshots);
}

// Validates what lies under an already checked node. It follows the keys of the new value, not
// those of the rules, so a rule for a child that is absent from the value is not evaluated. A key
// without a rule node is skipped with its whole subtree.
bool RuleSet::validateBelow(const Node &node, RulesEvaluator::Context &context,
                            const QJsonValue &value) const
{
    if (!value.isObject())
        return true;
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const Node *child = node.child(it.key());
        if (!child)
            continue;
        const QJsonValue childValue = it.value();
        const bool captured = child == node.wildcardNode.get();
        context.location.append(it.key());
        if (captured)
            context.captures.append({node.wildcard, it.key()});
        context.newHere = &childValue;
        bool ok = !child->validate ||
                  RulesEvaluator::evaluate(*child->validate, context) == Outcome::True;
        // Cleared before descending, because the pointer describes this child and not the
        // locations below it.
        context.newHere = nullptr;
        ok = ok && validateBelow(*child, context, childValue);
        // Capture and location are undone before the result is looked at, so the context leaves as
        // it came, on failure too.
        if (captured)
            context.captures.removeLast();
        context.location.removeLast();
        if (!ok)
            return false;
    }
    return true;
}

// Decides on a request that may write several paths at once. One write that is not granted denies
// them all, and permission is settled before validation, so Denied takes precedence over Invalid.
// With granted set, the permission rules are skipped but validation still runs.
RuleSet::WriteVerdict RuleSet::checkWrite(const Request &request, const QStringList &path,
                                          const QList<RulesSnapshots::Write> &writes,
                                          RulesSnapshots *snapshots, bool granted) const
{
    // With nothing to write there is nothing to validate, and only permission at the request's own
    // path counts.
    if (writes.isEmpty())
        return granted || grants(request, path, true, snapshots) ? WriteVerdict::Allowed
                                                                 : WriteVerdict::Denied;
    // newData at each written path, taken once: the rules there and below read it in hand.
    QList<QJsonValue> written;
    written.reserve(writes.size());
    for (const RulesSnapshots::Write &w : writes)
        written.append(snapshots->value(true, w.path));
    if (!granted) {
        for (qsizetype i = 0; i < writes.size(); ++i) {
            if (!grants(request, writes.at(i).path, true, snapshots, &written.at(i)))
                return WriteVerdict::Denied;
        }
    }
    // Writes that share an ancestor validate it once.
    QSet<QStringList> validated;
    for (qsizetype i = 0; i < writes.size(); ++i) {
        const QStringList &target = writes.at(i).path;
        const QJsonValue &value = written.at(i);
        RulesEvaluator::Context context;
        context.auth = request.auth;
        context.now = request.now;
        context.snapshots = snapshots;
        const Node *node = m_root.get();
        for (qsizetype depth = 0; node; ++depth) {
            const bool atTarget = depth == target.size();
            context.location = target.first(depth);
            // The target itself is checked even if its location was seen before. For writes to a/b
            // and a/c, the first checks the root, a and b; the second finds the root and a in the
            // set and checks only c.
            if (node->validate && (atTarget || !validated.contains(context.location))) {
                if (!atTarget)
                    validated.insert(context.location);
                context.newHere = atTarget ? &value : nullptr;
                // A location that will hold nothing after the write is not validated, so deletions
                // pass. At the target the value in hand tells this; above it the new snapshot is
                // probed.
                const bool exists =
                    atTarget ? !value.isNull() : snapshots->probe(true, context.location).exists;
                const bool valid =
                    !exists || RulesEvaluator::evaluate(*node->validate, context) == Outcome::True;
                context.newHere = nullptr;
                if (!valid)
                    return WriteVerdict::Invalid;
            }
            if (atTarget) {
                if (!validateBelow(*node, context, value))
                    return WriteVerdict::Invalid;
                break;
            }
            // A null next ends the loop: without rule nodes further down, no more validation
            // applies to this write.
            const Node *next = node->child(target.at(depth));
            if (next && next == node->wildcardNode.get())
                context.captures.append({node->wildcard, target.at(depth)});
            node = next;
        }
    }
    return WriteVerdict::Allowed;
}

// Tells whether a write rule somewhere below the node might grant. Unknown counts as a possible
// grant; only when all of them are False is the answer false.
bool RuleSet::anyWriteBelow(const Node &node, RulesEvaluator::Context &context) const
{
    // Enters a child by extending the location and restores it afterwards, so siblings start from
    // the same context.
    auto visit = [&](const Node &child, const QString &key) {
        context.location.append(key);
        const bool any =
            (child.write && RulesEvaluator::evaluate(*child.write, context) != Outcome::False) ||
            anyWriteBelow(child, context);
        context.location.removeLast();
        return any;
    };
    for (auto it = node.children.cbegin(); it != node.children.cend(); ++it) {
        if (visit(**it, it.key()))
            return true;
    }
    if (node.wildcardNode) {
        // Any key: what is stored there, and the capture, are not known.
        context.unknownCaptures.insert(node.wildcard);
        // The former value is put back rather than false: under nested wildcards, leaving the
        // inner one must not make the outer location count as known.
        const bool wasUnknown = std::exchange(context.locationUnknown, true);
        const bool any = visit(*node.wildcardNode, node.wildcard);
        context.locationUnknown = wasUnknown;
        context.unknownCaptures.remove(node.wildcard);
        if (any)
            return true;
    }
    return false;
}

// Judges a write before its data is known. True means it is granted whatever the data turns out to
// be, False that no rule can grant it, and Unknown that the decision has to wait for the data.
RulesEvaluator::Outcome RuleSet::writeHead(const Request &request, const QStringList &path,
                                           RulesSnapshots *current) const
{
    RulesEvaluator::Context context;
    context.auth = request.auth;
    context.now = request.now;
    context.snapshots = current;
    context.newDataUnknown = true;
    bool maybe = false;
    const Node *node = m_root.get();
    for (qsizetype depth = 0;; ++depth) {
        if (node->write) {
            context.location = path.first(depth);
            const Outcome o = RulesEvaluator::evaluate(*node->write, context);
            if (o == Outcome::True)
                return Outcome::True;
            // An Unknown rule does not stop the walk, since a deeper one may still give a definite
            // True.
            maybe = maybe || o == Outcome::Unknown;
        }
        if (depth == path.size())
            break;
        const Node *next = node->child(path.at(depth));
        // No rule nodes lie further down, so only the Unknown outcomes met on the way can still
        // lead to a grant.
        if (!next)
            return maybe ? Outcome::Unknown : Outcome::False;
        if (next == node->wildcardNode.get())
            context.captures.append({node->wildcard, path.at(depth)});
        node = next;
    }
    // A PATCH or POST at path writes below it, where deeper rules may grant.
    context.location = path;
    // The location is set anew because the loop updates it only at nodes with a write rule. Even a
    // certain grant further down yields just Unknown, as it depends on which paths the request
    // writes.
    if (maybe || anyWriteBelow(*node, context))
        return Outcome::Unknown;
    return Outcome::False;
}
