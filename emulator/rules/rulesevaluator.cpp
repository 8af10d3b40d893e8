/*
 * Walks a parsed rule tree and reduces it to True, False or Unknown for one request. evaluate()
 * hands the root node to Evaluation::eval(), which calls itself for the operands and passes
 * results up as Value records. Two tags steer the flow: Error, for a step that cannot be carried
 * out, and Unknown, for a value that depends on data not yet at hand. Snapshots stay lazy: child()
 * and parent() just move a path, and the data is asked for when a method such as exists() or val()
 * needs an answer. The context must outlive the evaluation, which keeps a reference to it.
 */
#include "rulesevaluator.h"

#include "jsontree.h"
#include "rulesregex.h"
#include "rulessnapshots.h"
#include "textcase.h"

#include <QJsonArray>
#include <cmath>
#include <optional>

namespace {

using Node = RulesExpression::Node;
using Kind = Node::Kind;
using Op = Node::Op;

// An intermediate result. The type says which other fields hold something: path, after and json go
// with Snapshot, object with Object, and so on. Check it before reading a field: object is an
// empty optional for other types and must not be dereferenced then.
struct Value {
    enum class Type {
        Error,
        Unknown,
        Null,
        Boolean,
        Number,
        String,
        Object,
        List,
        Snapshot,
        Regex
    };
    // Starting as Error means that a Value nobody filled in makes the rule fail instead of
    // granting.
    Type type = Type::Error;
    bool boolean = false;
    bool after = false; // snapshot of newData
    double number = 0;
    QString string;
    QStringList list;
    QStringList path; // snapshot location
    // Held only where used: most values are booleans, numbers and strings, and these would
    // cost their construction and destruction on every step.
    std::optional<QJsonObject> object;
    std::optional<QJsonValue> json; // snapshot's value when in hand; null when nothing is there
    const RulesRegex *regex = nullptr;

    static Value error() { return {}; }
    static Value unknown()
    {
        Value v;
        v.type = Type::Unknown;
        return v;
    }
    static Value null()
    {
        Value v;
        v.type = Type::Null;
        return v;
    }
    static Value of(bool b)
    {
        Value v;
        v.type = Type::Boolean;
        v.boolean = b;
        return v;
    }
    static Value of(double n)
    {
        Value v;
        v.type = Type::Number;
        v.number = n;
        return v;
    }
    static Value of(const QString &s)
    {
        Value v;
        v.type = Type::String;
        v.string = s;
        return v;
    }
    static Value snapshot(const QStringList &path, bool after)
    {
        Value v;
        v.type = Type::Snapshot;
        v.path = path;
        v.after = after;
        return v;
    }
    // Null and undefined both come out as Null. A missing claim, which QJsonObject::value()
    // returns as undefined, can therefore be compared with null in a rule.
    static Value fromJson(const QJsonValue &json)
    {
        switch (json.type()) {
        case QJsonValue::Bool:
            return of(json.toBool());
        case QJsonValue::Double:
            return of(json.toDouble());
        case QJsonValue::String:
            return of(json.toString());
        case QJsonValue::Object: {
            Value v;
            v.type = Type::Object;
            v.object = json.toObject();
            return v;
        }
        case QJsonValue::Array: {
            // Arrays do not occur in the database; an auth claim may hold one.
            Value v;
            v.type = Type::Object;
            const QJsonArray a = json.toArray();
            QJsonObject object;
            for (qsizetype i = 0; i < a.size(); ++i)
                object.insert(QString::number(i), a.at(i));
            v.object = object;
            return v;
        }
        default:
            return null();
        }
    }
    bool isSettled() const { return type != Type::Error && type != Type::Unknown; }
};

class Evaluation final {
public:
    explicit Evaluation(const RulesEvaluator::Context &context)
        : m_context(context)
    {
    }

    // Dispatches on the node's kind and recurses into its operands. The parser lets operands of
    // type Any through, so the steps below check the actual types again and answer Error on a
    // mismatch.
    Value eval(const Node &n)
    {
        switch (n.kind) {
        case Kind::Literal:
            switch (n.type) {
            case RulesExpression::Type::String:
                // A string literal is read from name, not from value, so a node built by hand must
                // set name as well.
                return Value::of(n.name);
            case RulesExpression::Type::Boolean:
                return Value::of(n.value.toBool());
            case RulesExpression::Type::Number:
                return Value::of(n.value.toDouble());
            default:
                return Value::fromJson(n.value);
            }
        case Kind::List: {
            Value v;
            v.type = Value::Type::List;
            for (const auto &item : n.operands) {
                const Value s = eval(*item);
                if (s.type != Value::Type::String)
                    return s.type == Value::Type::Unknown ? s : Value::error();
                v.list.append(s.string);
            }
            return v;
        }
        case Kind::Regex: {
            Value v;
            v.type = Value::Type::Regex;
            // A borrowed pointer: the node owns the compiled expression, so the Value must not
            // outlive the rule tree.
            v.regex = n.regex.get();
            return v;
        }
        case Kind::Variable:
            return variable(n);
        case Kind::Member:
            return member(eval(*n.operands[0]), n);
        case Kind::Call:
            return call(n);
        case Kind::Unary:
            return unary(n);
        case Kind::Binary:
            return binary(n);
        case Kind::Conditional: {
            const Value test = eval(*n.operands[0]);
            if (test.type == Value::Type::Unknown)
                return Value::unknown();
            if (test.type != Value::Type::Boolean)
                return Value::error();
            // Operand 1 is the branch for true, operand 2 the one for false. The other branch is
            // not evaluated, so the test can guard a step that would be an Error, as in auth !=
            // null ? auth.uid == $uid : false.
            return eval(*n.operands[test.boolean ? 1 : 2]);
        }
        }
        return Value::error();
    }

private:
    Value variable(const Node &n)
    {
        switch (n.op) {
        case Op::IsAdministrator:
            return isAdministrator(n);
        case Op::Auth:
            // Not signed in gives Null and not Error, so that auth != null is a plain false. On
            // the same request auth.uid is an Error, because member() refuses Null.
            if (!m_context.auth)
                return Value::null();
            return Value::fromJson(*m_context.auth);
        case Op::Now:
            return Value::of(m_context.now);
        case Op::Capture:
            if (m_context.unknownCaptures.contains(n.name))
                return Value::unknown();
            for (const auto &capture : m_context.captures) {
                if (capture.first == n.name)
                    return Value::of(capture.second);
            }
            return Value::error();
        default:
            break;
        }
        // The variables handled above come from the context alone and are settled without
        // snapshots; the three below are not. Of these, root does not depend on the location, so
        // locationUnknown leaves it usable.
        if (!m_context.snapshots)
            return Value::unknown();
        switch (n.op) {
        case Op::Root:
            return Value::snapshot({}, false);
        case Op::Data:
            if (m_context.locationUnknown)
                return Value::unknown();
            return Value::snapshot(m_context.location, false);
        case Op::NewData: {
            if (m_context.newDataUnknown || m_context.locationUnknown)
                return Value::unknown();
            Value v = Value::snapshot(m_context.location, true);
            // Undefined is turned into null because probe() tests for null alone and could
            // otherwise report a deleted location as existing.
            if (m_context.newHere)
                v.json = m_context.newHere->isUndefined() ? QJsonValue() : *m_context.newHere;
            return v;
        }
        default:
            return Value::error();
        }
    }

    // What the written-out condition gives, errors included: for none, false; else
    // auth != null && auth.token.email != null && (auth.token.email.toLowerCase() === 'a' || ...)
    Value isAdministrator(const Node &n) const
    {
        if (!n.administrators || n.administrators->isEmpty() || !m_context.auth)
            return Value::of(false);
        const QJsonValue token = m_context.auth->value(QLatin1String("token"));
        if (token.isArray()) // a list has no member email: null
            return Value::of(false);
        // A missing token arrives here as undefined and is an Error, not false. The difference
        // shows under negation: !isAdministrator is true when the word is false, but stays an
        // Error, and so denies, when the token is missing.
        if (!token.isObject())
            return Value::error();
        const QJsonValue email = token.toObject().value(QLatin1String("email"));
        if (email.isNull() || email.isUndefined())
            return Value::of(false);
        if (!email.isString())
            return Value::error();
        // Just the token's address is lowered here; the entries in administrators have to be in
        // lower case already or they will not match.
        return Value::of(n.administrators->contains(TextCase::toLowerCase(email.toString())));
    }

    // Looking up an absent key gives Null, while looking up a member of Null is an Error. With no
    // token in auth, auth.token is Null and auth.token.email is an Error.
    static Value member(const Value &object, const Node &n)
    {
        if (object.type == Value::Type::Unknown)
            return object;
        if (object.type == Value::Type::String && n.op == Op::Length)
            return Value::of(double(object.string.size()));
        if (object.type != Value::Type::Object)
            return Value::error();
        return Value::fromJson(object.object->value(n.name));
    }

    // What is at a snapshot's location: from the value in hand, or from the snapshots.
    RulesSnapshots::Probe probe(const Value &s, const QStringList &relative = {})
    {
        if (s.json) {
            const QJsonValue v = JsonTree::valueAt(*s.json, relative);
            RulesSnapshots::Probe p;
            p.exists = !v.isNull();
            p.leaf = p.exists && !v.isObject();
            if (p.leaf)
                p.scalar = v;
            return p;
        }
        if (relative.isEmpty())
            return m_context.snapshots->probe(s.after, s.path);
        return m_context.snapshots->probe(s.after, s.path + relative);
    }

    // Five methods that ask about this very location leave the first switch and share one probe
    // after it; the others return from within it. The caller has already ruled out Error and
    // Unknown among the count arguments in args.
    Value snapshotCall(const Value &s, Op op, const Value *args, int count)
    {
        switch (op) {
        case Op::Child:
        case Op::HasChild: {
            if (args[0].type != Value::Type::String)
                return Value::error();
            // Empty parts are dropped, so '/a//b/' and 'a/b' name the same child.
            const QStringList parts = args[0].string.split(QLatin1Char('/'), Qt::SkipEmptyParts);
            // Bounds the path a rule can build by chaining child(): 60 keys plus a further 5 make
            // 65, which is an Error.
            if (s.path.size() + parts.size() > 64)
                return Value::error();
            if (op == Op::HasChild)
                return Value::of(probe(s, parts).exists);
            Value child = Value::snapshot(s.path + parts, s.after);
            if (s.json)
                child.json = JsonTree::valueAt(*s.json, parts);
            return child;
        }
        case Op::Parent:
            // The root has no parent. Elsewhere the result drops the value in hand, which does not
            // reach above the snapshot's own location, and later calls go to the snapshots.
            if (s.path.isEmpty())
                return Value::error();
            return Value::snapshot(s.path.first(s.path.size() - 1), s.after);
        case Op::HasChildren: {
            if (count == 0) {
                // With no argument the question is whether the location holds an object: a leaf
                // such as 5 exists but has no children.
                const RulesSnapshots::Probe p = probe(s);
                return Value::of(p.exists && !p.leaf);
            }
            if (args[0].type != Value::Type::List)
                return Value::error();
            for (const QString &child : args[0].list) {
                if (!probe(s, child.split(QLatin1Char('/'), Qt::SkipEmptyParts)).exists)
                    return Value::of(false);
            }
            return Value::of(true);
        }
        case Op::GetPriority:
            return Value::null();
        case Op::Exists:
        case Op::IsString:
        case Op::IsNumber:
        case Op::IsBoolean:
        case Op::Val:
            break;
        default:
            return Value::error();
        }
        const RulesSnapshots::Probe p = probe(s);
        switch (op) {
        case Op::Exists:
            return Value::of(p.exists);
        case Op::IsString:
            return Value::of(p.leaf && p.scalar.isString());
        case Op::IsNumber:
            return Value::of(p.leaf && p.scalar.isDouble());
        case Op::IsBoolean:
            return Value::of(p.leaf && p.scalar.isBool());
        default: // val()
            if (!p.exists)
                return Value::null();
            // A leaf comes with the probe; a whole value is fetched from the snapshots just for a
            // location that has children.
            if (p.leaf)
                return Value::fromJson(p.scalar);
            if (s.json)
                return Value::fromJson(*s.json);
            return Value::fromJson(m_context.snapshots->value(s.after, s.path));
        }
    }

    static Value stringCall(const QString &text, Op op, const Value *args, int count)
    {
        switch (op) {
        case Op::ToLowerCase:
            return Value::of(TextCase::toLowerCase(text));
        case Op::ToUpperCase:
            return Value::of(TextCase::toUpperCase(text));
        case Op::Matches:
            if (args[0].type != Value::Type::Regex)
                return Value::error();
            switch (args[0].regex->search(text)) {
            case RulesRegex::Result::Match:
                return Value::of(true);
            case RulesRegex::Result::NoMatch:
                return Value::of(false);
            // A search that was given up is an Error and not a plain no-match, so
            // !text.matches(...) does not turn it into a grant.
            case RulesRegex::Result::TooCostly:
                return Value::error();
            }
            return Value::error();
        default:
            break;
        }
        for (int i = 0; i < count; ++i) {
            if (args[i].type != Value::Type::String)
                return Value::error();
        }
        switch (op) {
        case Op::Contains:
            return Value::of(text.contains(args[0].string));
        case Op::BeginsWith:
            return Value::of(text.startsWith(args[0].string));
        case Op::EndsWith:
            return Value::of(text.endsWith(args[0].string));
        case Op::Replace: {
            // An empty pattern leaves the text as it is; it also has to be caught before the
            // division by its length below.
            if (args[0].string.isEmpty())
                return Value::of(text);
            // Every occurrence; bounded so a rule cannot blow a string up without end.
            const qint64 growth = qMax<qint64>(0, args[1].string.size() - args[0].string.size());
            // The estimate assumes that the pattern fills the whole text: 10 characters with 2
            // replaced by 5 give 10 + 3 * (10 / 2) = 25. A shorter replacement counts as no
            // growth.
            if (qint64(text.size()) + growth * (text.size() / args[0].string.size()) >
                64 * 1024 * 1024)
                return Value::error();
            return Value::of(QString(text).replace(args[0].string, args[1].string));
        }
        default:
            return Value::error();
        }
    }

    // Evaluates the receiver and the arguments, then picks the method set by the receiver's actual
    // type. An Error in an argument wins over Unknown, as the call fails whatever the unknown part
    // turns out to be.
    Value call(const Node &n)
    {
        const Value object = eval(*n.operands[0]);
        // No method takes more than two arguments; one left out stays an Error value.
        Value args[2];
        const int count = int(n.operands.size()) - 1;
        if (count > 2)
            return Value::error();
        bool unknown = object.type == Value::Type::Unknown;
        for (int i = 0; i < count; ++i) {
            args[i] = eval(*n.operands[size_t(i) + 1]);
            if (args[i].type == Value::Type::Error)
                return Value::error();
            unknown = unknown || args[i].type == Value::Type::Unknown;
        }
        if (object.type == Value::Type::Error)
            return object;
        if (unknown)
            return Value::unknown();
        if (object.type == Value::Type::Snapshot)
            return snapshotCall(object, n.op, args, count);
        if (object.type == Value::Type::String)
            return stringCall(object.string, n.op, args, count);
        // Reached by a call on null, a number, a boolean or an object, as when auth.token.email is
        // missing and the rule calls toLowerCase() on it.
        return Value::error();
    }

    Value unary(const Node &n)
    {
        const Value v = eval(*n.operands[0]);
        // Error passes through !, so negating a failed condition does not make it true.
        if (!v.isSettled())
            return v;
        if (n.op == Op::Not)
            return v.type == Value::Type::Boolean ? Value::of(!v.boolean) : Value::error();
        return v.type == Value::Type::Number ? Value::of(-v.number) : Value::error();
    }

    // Compares without coercion: values of different types are unequal, so 1 == '1' is false, and
    // so is a string against null. The result is nullopt, which binary() turns into Error, when a
    // snapshot takes part or when both sides are lists or regular expressions.
    static std::optional<bool> equal(const Value &a, const Value &b)
    {
        if (a.type != b.type) {
            if (a.type == Value::Type::Snapshot || b.type == Value::Type::Snapshot)
                return std::nullopt;
            return false;
        }
        switch (a.type) {
        case Value::Type::Null:
            return true;
        case Value::Type::Boolean:
            return a.boolean == b.boolean;
        case Value::Type::Number:
            return a.number == b.number;
        case Value::Type::String:
            return a.string == b.string;
        case Value::Type::Object:
            return *a.object == *b.object;
        default:
            return std::nullopt;
        }
    }

    // Text for joining with +. Whole numbers below 1e15 in size are written without fraction or
    // exponent, so 'n' + 3 gives 'n3'; the range check also keeps the cast to qint64 valid.
    static QString text(const Value &v)
    {
        if (v.type == Value::Type::String)
            return v.string;
        if (v.type == Value::Type::Number) {
            if (std::isfinite(v.number) && v.number == std::floor(v.number) &&
                std::fabs(v.number) < 1e15)
                return QString::number(qint64(v.number));
            return QString::number(v.number, 'g', 17);
        }
        return {};
    }

    Value binary(const Node &n)
    {
        const Op op = n.op;
        if (op == Op::And || op == Op::Or) {
            const bool isAnd = op == Op::And;
            Value left = eval(*n.operands[0]);
            if (left.type == Value::Type::Error)
                return left;
            if (left.type == Value::Type::Boolean && left.boolean != isAnd)
                return left; // false && ..., true || ...
            if (left.type != Value::Type::Boolean && left.type != Value::Type::Unknown)
                return Value::error();
            // The right side is evaluated for an Unknown left side too, because it may settle the
            // result: Unknown && false is false and Unknown || true is true, while Unknown && true
            // stays Unknown.
            Value right = eval(*n.operands[1]);
            if (right.type == Value::Type::Error)
                return right;
            if (right.type == Value::Type::Boolean && right.boolean != isAnd)
                return right;
            if (right.type != Value::Type::Boolean && right.type != Value::Type::Unknown)
                return Value::error();
            if (left.type == Value::Type::Unknown || right.type == Value::Type::Unknown)
                return Value::unknown();
            return right;
        }
        const Value a = eval(*n.operands[0]);
        if (a.type == Value::Type::Error)
            return a;
        const Value b = eval(*n.operands[1]);
        if (b.type == Value::Type::Error)
            return b;
        if (a.type == Value::Type::Unknown || b.type == Value::Type::Unknown)
            return Value::unknown();
        switch (op) {
        case Op::Equal:
        case Op::NotEqual: {
            const std::optional<bool> same = equal(a, b);
            if (!same)
                return Value::error();
            return Value::of(op == Op::Equal ? *same : !*same);
        }
        case Op::Add: {
            if (a.type == Value::Type::Number && b.type == Value::Type::Number)
                return Value::of(a.number + b.number);
            // One side must be a string and the other a string or a number: 'a' + 1 is 'a1', but
            // 'a' + null is an Error.
            const bool textual = (a.type == Value::Type::String || b.type == Value::Type::String) &&
                                 (a.type == Value::Type::String || a.type == Value::Type::Number) &&
                                 (b.type == Value::Type::String || b.type == Value::Type::Number);
            if (!textual || qint64(text(a).size()) + text(b).size() > 64 * 1024 * 1024)
                return Value::error();
            return Value::of(text(a) + text(b));
        }
        case Op::Less:
        case Op::LessOrEqual:
        case Op::Greater:
        case Op::GreaterOrEqual: {
            int order = 0;
            if (a.type == Value::Type::Number && b.type == Value::Type::Number)
                order = a.number < b.number ? -1 : (a.number > b.number ? 1 : 0);
            else if (a.type == Value::Type::String && b.type == Value::Type::String)
                order = a.string.compare(b.string);
            else
                return Value::error();
            // With NaN neither < nor > holds, so order is 0 and <= and >= would come out true;
            // this makes the four comparisons false instead.
            if (a.type == Value::Type::Number && (std::isnan(a.number) || std::isnan(b.number)))
                return Value::of(false);
            if (op == Op::Less)
                return Value::of(order < 0);
            if (op == Op::LessOrEqual)
                return Value::of(order <= 0);
            if (op == Op::Greater)
                return Value::of(order > 0);
            return Value::of(order >= 0);
        }
        default:
            break;
        }
        // What is left is arithmetic on numbers. Division by zero is no Error: it gives infinity
        // or NaN, as floating point does.
        if (a.type != Value::Type::Number || b.type != Value::Type::Number)
            return Value::error();
        switch (op) {
        case Op::Subtract:
            return Value::of(a.number - b.number);
        case Op::Multiply:
            return Value::of(a.number * b.number);
        case Op::Divide:
            return Value::of(a.number / b.number);
        case Op::Modulo:
            // The sign follows the left operand: -5 % 3 is -2.
            return Value::of(std::fmod(a.number, b.number));
        default:
            return Value::error();
        }
    }

    const RulesEvaluator::Context &m_context;
};

} // namespace

// Error and settled values other than true both become False. A rule such as data.val(), which the
// parser accepts untyped, therefore grants for the boolean true but not for 1 or 'true'.
RulesEvaluator::Outcome RulesEvaluator::evaluate(const RulesExpression::Node &rule,
                                                 const Context &context)
{
    Evaluation evaluation(context);
    const Value v = evaluation.eval(rule);
    if (v.type == Value::Type::Unknown)
        return Outcome::Unknown;
    return v.type == Value::Type::Boolean && v.boolean ? Outcome::True : Outcome::False;
}
