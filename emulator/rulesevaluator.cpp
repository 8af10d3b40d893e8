/*
 * Evaluates a parsed rule by walking its expression tree and reducing each node to a typed value.
 * Error and Unknown are values too and travel upwards through the operators, with Error winning
 * over Unknown where both operands were evaluated. Snapshots stay a mere path while a rule
 * navigates with child() and parent(); the database is consulted only when a method asks about its
 * content. At the top, the outcome is True only for a boolean true, Unknown stays Unknown, and
 * everything else becomes False.
 */
#include "rulesevaluator.h"

#include "rulesregex.h"
#include "rulessnapshots.h"
#include "textcase.h"

#include <QJsonArray>
#include <cmath>

namespace {

using Node = RulesExpression::Node;
using Kind = Node::Kind;

// A tagged value: only the fields that belong to type mean anything. The default type is Error, so
// a value that nobody filled in cannot grant access. The regex pointer is borrowed from the
// expression node, which therefore has to outlive the value.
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
    Type type = Type::Error;
    bool boolean = false;
    double number = 0;
    QString string;
    QJsonObject object;
    QStringList list;
    QStringList path; // snapshot location
    bool after = false;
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
    // Overloads are picked by exact type here. A plain string literal would land in this one,
    // because a pointer converts to bool ahead of the conversion to QString, and an int would be
    // ambiguous between bool and double.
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
    // Keeps only the location and which of the two trees it belongs to; nothing is read yet.
    static Value snapshot(const QStringList &path, bool after)
    {
        Value v;
        v.type = Type::Snapshot;
        v.path = path;
        v.after = after;
        return v;
    }
    // Turns JSON into a rule value. Null and undefined both become Null, which is how a missing
    // member of an object reads as null instead of failing.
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
        // The indexes become keys: ["x", "y"] turns into an object with "0" holding x and "1"
        // holding y.
        case QJsonValue::Array: {
            // Arrays do not occur in the database; an auth claim may hold one.
            Value v;
            v.type = Type::Object;
            const QJsonArray a = json.toArray();
            for (qsizetype i = 0; i < a.size(); ++i)
                v.object.insert(QString::number(i), a.at(i));
            return v;
        }
        default:
            return null();
        }
    }
    bool isSettled() const { return type != Type::Error && type != Type::Unknown; }
};

// Keeps a reference to the context, so the context must live as long as the evaluation does.
class Evaluation final {
public:
    explicit Evaluation(const RulesEvaluator::Context &context)
        : m_context(context)
    {
    }

    Value eval(const Node &n)
    {
        switch (n.kind) {
        case Kind::Literal:
            return Value::fromJson(n.value);
        case Kind::List: {
            Value v;
            v.type = Value::Type::List;
            // The first item that is not a string settles the whole list: Unknown is passed on as
            // it is, anything else gives Error. Items after it are not evaluated.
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
            v.regex = n.regex.get();
            return v;
        }
        case Kind::Variable:
            return variable(n.name);
        case Kind::Member:
            return member(eval(*n.operands[0]), n.name);
        case Kind::Call:
            return call(n);
        case Kind::Unary:
            return unary(n);
        case Kind::Binary:
            return binary(n);
        // Only the chosen branch is evaluated, so an error in the other one does no harm. An
        // unknown test gives Unknown without looking at either branch.
        case Kind::Conditional: {
            const Value test = eval(*n.operands[0]);
            if (test.type == Value::Type::Unknown)
                return Value::unknown();
            if (test.type != Value::Type::Boolean)
                return Value::error();
            return eval(*n.operands[test.boolean ? 1 : 2]);
        }
        }
        return Value::error();
    }

private:
    // Resolves a name from the context. The names that need no database come first, so they have a
    // value even when there are no snapshots.
    Value variable(const QString &name)
    {
        if (name == QLatin1String("auth")) {
            // Without auth the variable is null, so a rule can test auth != null; reading a member
            // of it then gives Error.
            if (!m_context.auth)
                return Value::null();
            return Value::fromJson(*m_context.auth);
        }
        if (name == QLatin1String("now"))
            return Value::of(m_context.now);
        if (name.startsWith(QLatin1Char('$'))) {
            // Tested before the known captures, so a name listed in both is Unknown.
            if (m_context.unknownCaptures.contains(name))
                return Value::unknown();
            for (const auto &capture : m_context.captures) {
                if (capture.first == name)
                    return Value::of(capture.second);
            }
            return Value::error();
        }
        // Snapshot values are created only past this check and derived from one another, which is
        // why snapshotCall() can use the pointer without testing it again.
        if (!m_context.snapshots)
            return Value::unknown();
        if (name == QLatin1String("root"))
            return Value::snapshot({}, false);
        if (name == QLatin1String("data"))
            return Value::snapshot(m_context.location, false);
        if (name == QLatin1String("newData"))
            return Value::snapshot(m_context.location, true);
        return Value::error();
    }

    // Error, Null and the remaining types have no members and give Error. Only Unknown is passed
    // through, since its members are just as unknown.
    static Value member(const Value &object, const QString &name)
    {
        if (object.type == Value::Type::Unknown)
            return object;
        if (object.type == Value::Type::String && name == QLatin1String("length"))
            return Value::of(double(object.string.size()));
        if (object.type != Value::Type::Object)
            return Value::error();
        // A key that is absent gives undefined, which fromJson() turns into null.
        return Value::fromJson(object.object.value(name));
    }

    // Runs a method on a snapshot. The arguments arrive evaluated, neither Error nor Unknown, but
    // their number is not checked here: child and hasChild read args[0] straight away, so the
    // expression must already have the right count.
    Value snapshotCall(const Value &s, const QString &name, const std::vector<Value> &args)
    {
        RulesSnapshots *data = m_context.snapshots;
        if (name == QLatin1String("child") || name == QLatin1String("hasChild")) {
            if (args[0].type != Value::Type::String)
                return Value::error();
            QStringList path = s.path;
            // One argument may go down several levels, and empty parts are dropped: "a//b/" adds a
            // and b.
            path.append(args[0].string.split(QLatin1Char('/'), Qt::SkipEmptyParts));
            // Limits how deep a chain of child() calls can lead; a path of 64 keys still passes,
            // one of 65 is an error.
            if (path.size() > 64)
                return Value::error();
            if (name == QLatin1String("child"))
                return Value::snapshot(path, s.after);
            return Value::of(data->probe(s.after, path).exists);
        }
        if (name == QLatin1String("parent")) {
            // The root has no parent, and first() below needs a length that is not negative.
            if (s.path.isEmpty())
                return Value::error();
            return Value::snapshot(s.path.first(s.path.size() - 1), s.after);
        }
        if (name == QLatin1String("hasChildren")) {
            // Without arguments this asks for any child at all, so a scalar answers false.
            if (args.empty()) {
                const RulesSnapshots::Probe p = data->probe(s.after, s.path);
                return Value::of(p.exists && !p.leaf);
            }
            if (args[0].type != Value::Type::List)
                return Value::error();
            // All the listed children must exist; the first missing one ends the search.
            for (const QString &child : args[0].list) {
                QStringList path = s.path;
                path.append(child.split(QLatin1Char('/'), Qt::SkipEmptyParts));
                if (!data->probe(s.after, path).exists)
                    return Value::of(false);
            }
            return Value::of(true);
        }
        // Answered before the probe below, so it consults no location.
        if (name == QLatin1String("getPriority"))
            return Value::null();
        // The remaining methods share this one probe. Only val() on an object goes on to fetch the
        // whole value.
        const RulesSnapshots::Probe p = data->probe(s.after, s.path);
        if (name == QLatin1String("exists"))
            return Value::of(p.exists);
        if (name == QLatin1String("isString"))
            return Value::of(p.leaf && p.scalar.isString());
        if (name == QLatin1String("isNumber"))
            return Value::of(p.leaf && p.scalar.isDouble());
        if (name == QLatin1String("isBoolean"))
            return Value::of(p.leaf && p.scalar.isBool());
        if (name == QLatin1String("val")) {
            if (!p.exists)
                return Value::null();
            if (p.leaf)
                return Value::fromJson(p.scalar);
            return Value::fromJson(data->value(s.after, s.path));
        }
        return Value::error();
    }

    // Runs a method on a string. As in snapshotCall(), the number of arguments is taken as already
    // right.
    static Value stringCall(const QString &text, const QString &name,
                            const std::vector<Value> &args)
    {
        if (name == QLatin1String("toLowerCase"))
            return Value::of(TextCase::toLowerCase(text));
        if (name == QLatin1String("toUpperCase"))
            return Value::of(TextCase::toUpperCase(text));
        if (name == QLatin1String("matches")) {
            if (args[0].type != Value::Type::Regex)
                return Value::error();
            switch (args[0].regex->search(text)) {
            case RulesRegex::Result::Match:
                return Value::of(true);
            case RulesRegex::Result::NoMatch:
                return Value::of(false);
            // A search that was given up is neither true nor false. As an Error it also cannot be
            // turned into true by a ! in front.
            case RulesRegex::Result::TooCostly:
                return Value::error();
            }
        }
        // The methods from here on take only strings, so one check serves them all. matches() has
        // to come before it because its argument is a regex.
        for (const Value &a : args) {
            if (a.type != Value::Type::String)
                return Value::error();
        }
        if (name == QLatin1String("contains"))
            return Value::of(text.contains(args[0].string));
        if (name == QLatin1String("beginsWith"))
            return Value::of(text.startsWith(args[0].string));
        if (name == QLatin1String("endsWith"))
            return Value::of(text.endsWith(args[0].string));
        if (name == QLatin1String("replace")) {
            // An empty search string leaves the text alone; it would also make the division below
            // one by zero.
            if (args[0].string.isEmpty())
                return Value::of(text);
            // Every occurrence; bounded so a rule cannot blow a string up without end.
            const qint64 growth = qMax<qint64>(0, args[1].string.size() - args[0].string.size());
            // Tests an upper bound before any work is done. For a text of 10 where 2 characters
            // become 5, growth is 3 and at most 5 occurrences fit, so the bound is 10 + 15 = 25. A
            // shorter replacement has growth 0.
            if (qint64(text.size()) + growth * (text.size() / args[0].string.size()) >
                64 * 1024 * 1024)
                return Value::error();
            // QString::replace() changes the string in place, hence the copy.
            return Value::of(QString(text).replace(args[0].string, args[1].string));
        }
        return Value::error();
    }

    // Evaluates the object and the arguments, then hands over by the object's type. Error has
    // precedence: an unknown object with a failing argument gives Error, not Unknown. Only when
    // all of them are settled does a method run, so the methods need not handle either case.
    Value call(const Node &n)
    {
        const Value object = eval(*n.operands[0]);
        std::vector<Value> args;
        bool unknown = object.type == Value::Type::Unknown;
        for (size_t i = 1; i < n.operands.size(); ++i) {
            args.push_back(eval(*n.operands[i]));
            if (args.back().type == Value::Type::Error)
                return Value::error();
            unknown = unknown || args.back().type == Value::Type::Unknown;
        }
        if (object.type == Value::Type::Error)
            return object;
        if (unknown)
            return Value::unknown();
        if (object.type == Value::Type::Snapshot)
            return snapshotCall(object, n.name, args);
        if (object.type == Value::Type::String)
            return stringCall(object.string, n.name, args);
        return Value::error();
    }

    Value unary(const Node &n)
    {
        // Error and Unknown pass through unchanged, so negating a failed condition does not make
        // it true.
        const Value v = eval(*n.operands[0]);
        if (!v.isSettled())
            return v;
        if (n.name == QLatin1String("!"))
            return v.type == Value::Type::Boolean ? Value::of(!v.boolean) : Value::error();
        // Any operator other than ! is treated as the minus sign and needs a number.
        return v.type == Value::Type::Number ? Value::of(-v.number) : Value::error();
    }

    // Compares without converting: 1 == "1" is false, and so is null against a string. An empty
    // result means the two cannot be compared, which binary() turns into Error; this holds for a
    // snapshot on either side and for two lists or two regexes.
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
            return a.object == b.object;
        default:
            return std::nullopt;
        }
    }

    // Gives the text of an operand of +. Types other than string and number give an empty string,
    // so binary() checks the types before it relies on this.
    static QString text(const Value &v)
    {
        if (v.type == Value::Type::String)
            return v.string;
        if (v.type == Value::Type::Number) {
            // Whole numbers are written without exponent or fraction, so 5.0 gives "5". Below 1e15
            // a double holds whole numbers exactly and the cast to qint64 loses nothing.
            if (std::isfinite(v.number) && v.number == std::floor(v.number) &&
                std::fabs(v.number) < 1e15)
                return QString::number(qint64(v.number));
            return QString::number(v.number, 'g', 17);
        }
        return {};
    }

    // Logical operators are handled first because they may skip their right side. All others
    // evaluate both sides, pass on Error before Unknown, and then look at the types.
    Value binary(const Node &n)
    {
        const QString &op = n.name;
        if (op == QLatin1String("&&") || op == QLatin1String("||")) {
            const bool isAnd = op == QLatin1String("&&");
            const Value left = eval(*n.operands[0]);
            if (left.type == Value::Type::Error)
                return left;
            // The value that decides alone is false for && and true for ||, thus the one that
            // differs from isAnd. Returning here keeps the right side unevaluated, so auth != null
            // && auth.uid == $uid does not fail when auth is null.
            if (left.type == Value::Type::Boolean && left.boolean != isAnd)
                return left; // false && ..., true || ...
            if (left.type != Value::Type::Boolean && left.type != Value::Type::Unknown)
                return Value::error();
            // Also reached when the left side is Unknown, because the right side may still decide:
            // Unknown && false is false whatever the left turns out to be. An Error on the right
            // still makes the whole expression an Error.
            const Value right = eval(*n.operands[1]);
            if (right.type == Value::Type::Error)
                return right;
            if (right.type == Value::Type::Boolean && right.boolean != isAnd)
                return right;
            if (right.type != Value::Type::Boolean && right.type != Value::Type::Unknown)
                return Value::error();
            // Neither side decided alone, so one unknown side leaves the result open.
            if (left.type == Value::Type::Unknown || right.type == Value::Type::Unknown)
                return Value::unknown();
            // The left side is known to be neutral here, true for && or false for ||, so the right
            // side is the result.
            return right;
        }
        const Value a = eval(*n.operands[0]);
        if (a.type == Value::Type::Error)
            return a;
        const Value b = eval(*n.operands[1]);
        if (b.type == Value::Type::Error)
            return b;
        // Comes after both Error checks, so an Error on the right is not hidden by an Unknown on
        // the left.
        if (a.type == Value::Type::Unknown || b.type == Value::Type::Unknown)
            return Value::unknown();
        if (op == QLatin1String("==") || op == QLatin1String("!=")) {
            const std::optional<bool> same = equal(a, b);
            if (!same)
                return Value::error();
            return Value::of(op == QLatin1String("==") ? *same : !*same);
        }
        if (op == QLatin1String("+")) {
            if (a.type == Value::Type::Number && b.type == Value::Type::Number)
                return Value::of(a.number + b.number);
            // At least one side must be a string and the other a string or a number: "a" + 1 gives
            // "a1", while "a" + null and "a" + true are errors.
            const bool textual = (a.type == Value::Type::String || b.type == Value::Type::String) &&
                                 (a.type == Value::Type::String || a.type == Value::Type::Number) &&
                                 (b.type == Value::Type::String || b.type == Value::Type::Number);
            if (!textual || qint64(text(a).size()) + text(b).size() > 64 * 1024 * 1024)
                return Value::error();
            return Value::of(text(a) + text(b));
        }
        if (op.size() <= 2 &&
            (op.startsWith(QLatin1Char('<')) || op.startsWith(QLatin1Char('>')))) {
            // Both sides are reduced to a sign that the four operators share. Strings compare by
            // their UTF-16 code units, so "B" sorts before "a"; mixed types are an error.
            int order = 0;
            if (a.type == Value::Type::Number && b.type == Value::Type::Number)
                order = a.number < b.number ? -1 : (a.number > b.number ? 1 : 0);
            else if (a.type == Value::Type::String && b.type == Value::Type::String)
                order = a.string.compare(b.string);
            else
                return Value::error();
            // NaN is neither smaller nor larger, so order would be 0 and <= and >= would come out
            // true. If a is a number here, b is one too.
            if (a.type == Value::Type::Number && (std::isnan(a.number) || std::isnan(b.number)))
                return Value::of(false);
            if (op == QLatin1String("<"))
                return Value::of(order < 0);
            if (op == QLatin1String("<="))
                return Value::of(order <= 0);
            if (op == QLatin1String(">"))
                return Value::of(order > 0);
            return Value::of(order >= 0);
        }
        // Only arithmetic is left, and it does not convert strings: "3" - 1 is an error.
        if (a.type != Value::Type::Number || b.type != Value::Type::Number)
            return Value::error();
        if (op == QLatin1String("-"))
            return Value::of(a.number - b.number);
        if (op == QLatin1String("*"))
            return Value::of(a.number * b.number);
        // Dividing by zero is no Error: it gives infinity, or NaN for 0 / 0, and the rule goes on
        // with that.
        if (op == QLatin1String("/"))
            return Value::of(a.number / b.number);
        // The result takes the sign of the left side: -5 % 3 is -2.
        if (op == QLatin1String("%"))
            return Value::of(std::fmod(a.number, b.number));
        return Value::error();
    }

    const RulesEvaluator::Context &m_context;
};

} // namespace

// A rule has to end in a real boolean: 1, "true" or a snapshot give False, just as an Error does.
// Unknown is reported apart, so the caller has to handle it and must not take it for True.
RulesEvaluator::Outcome RulesEvaluator::evaluate(const RulesExpression::Node &rule,
                                                 const Context &context)
{
    Evaluation evaluation(context);
    const Value v = evaluation.eval(rule);
    if (v.type == Value::Type::Unknown)
        return Outcome::Unknown;
    return v.type == Value::Type::Boolean && v.boolean ? Outcome::True : Outcome::False;
}
