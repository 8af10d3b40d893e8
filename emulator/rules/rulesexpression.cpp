/*
 * Turns the text of a rule into a typed tree, or into one error message with its position. parse()
 * runs a recursive-descent Parser: conditional() calls binary() level by level, then come unary(),
 * postfix() and primary(), with the lexer supplying the tokens. Types are checked while nodes are
 * built, so a mistyped rule is refused on loading; a value whose type is not known yet is Any and
 * left for evaluation to check. make() resolves names to an Op, so that evaluation can switch on
 * it. Failure travels up as a null node, with the first error kept in the Parser.
 */
#include "rulesexpression.h"

#include "ruleslexer.h"
#include "rulesregex.h"

#include <iterator>
#include <optional>
#include <span>

namespace {

using Node = RulesExpression::Node;
using NodePtr = std::shared_ptr<const Node>;
using Type = RulesExpression::Type;

// A method as the parser checks it: how many arguments it takes, and the type of its result for
// whatever is applied to that result. A method added to a table here needs an entry in opOf() too,
// or its calls get Op::None and evaluate to Error.
struct MethodInfo {
    const char *name;
    int minArgs;
    int maxArgs;
    Type result;
};

// val() gives Any because the stored data decides its type, so data.val() + 1 passes here and is
// checked on evaluation.
const MethodInfo SnapshotMethods[] = {
    {"val", 0, 0, Type::Any},
    {"child", 1, 1, Type::Snapshot},
    {"parent", 0, 0, Type::Snapshot},
    {"hasChild", 1, 1, Type::Boolean},
    {"hasChildren", 0, 1, Type::Boolean},
    {"exists", 0, 0, Type::Boolean},
    {"isString", 0, 0, Type::Boolean},
    {"isNumber", 0, 0, Type::Boolean},
    {"isBoolean", 0, 0, Type::Boolean},
    {"getPriority", 0, 0, Type::Any},
};

const MethodInfo StringMethods[] = {
    {"contains", 1, 1, Type::Boolean},   {"beginsWith", 1, 1, Type::Boolean},
    {"endsWith", 1, 1, Type::Boolean},   {"toLowerCase", 0, 0, Type::String},
    {"toUpperCase", 0, 0, Type::String}, {"replace", 2, 2, Type::String},
    {"matches", 1, 1, Type::Boolean},
};

// Resolves a node's name to the Op that evaluation switches on, so these names are compared while
// parsing and not again for each request. A name found in no table gives Op::None.
Node::Op opOf(Node::Kind kind, const QString &name)
{
    using Op = Node::Op;
    struct Entry {
        const char *name;
        Op op;
    };
    // Holds the names that nodes carry, so === and !== are missing: binary() has already renamed
    // them to == and !=.
    static const Entry Operators[] = {
        {"||", Op::Or},    {"&&", Op::And},         {"==", Op::Equal},   {"!=", Op::NotEqual},
        {"<", Op::Less},   {"<=", Op::LessOrEqual}, {">", Op::Greater},  {">=", Op::GreaterOrEqual},
        {"+", Op::Add},    {"-", Op::Subtract},     {"*", Op::Multiply}, {"/", Op::Divide},
        {"%", Op::Modulo},
    };
    static const Entry Variables[] = {
        {"isAdministrator", Op::IsAdministrator},
        {"auth", Op::Auth},
        {"now", Op::Now},
        {"root", Op::Root},
        {"data", Op::Data},
        {"newData", Op::NewData},
    };
    static const Entry Methods[] = {
        {"val", Op::Val},
        {"child", Op::Child},
        {"parent", Op::Parent},
        {"hasChild", Op::HasChild},
        {"hasChildren", Op::HasChildren},
        {"exists", Op::Exists},
        {"isString", Op::IsString},
        {"isNumber", Op::IsNumber},
        {"isBoolean", Op::IsBoolean},
        {"getPriority", Op::GetPriority},
        {"contains", Op::Contains},
        {"beginsWith", Op::BeginsWith},
        {"endsWith", Op::EndsWith},
        {"toLowerCase", Op::ToLowerCase},
        {"toUpperCase", Op::ToUpperCase},
        {"replace", Op::Replace},
        {"matches", Op::Matches},
    };
    const auto find = [&name](const auto &table) {
        for (const Entry &e : table) {
            if (name == QLatin1String(e.name))
                return e.op;
        }
        return Op::None;
    };
    switch (kind) {
    case Node::Kind::Binary:
        return find(Operators);
    case Node::Kind::Unary:
        return name == QLatin1String("!") ? Op::Not : Op::Negate;
    case Node::Kind::Variable:
        return name.startsWith(QLatin1Char('$')) ? Op::Capture : find(Variables);
    case Node::Kind::Call:
        return find(Methods);
    case Node::Kind::Member:
        // Other members keep Op::None and are looked up by name; length needs its own Op because
        // on a string it is computed.
        return name == QLatin1String("length") ? Op::Length : Op::None;
    default:
        return Op::None;
    }
}

template <size_t N> const MethodInfo *findMethod(const MethodInfo (&table)[N], const QString &name)
{
    for (const MethodInfo &m : table) {
        if (name == QLatin1String(m.name))
            return &m;
    }
    return nullptr;
}

// The operand types an operator takes; none listed: any.
constexpr Type Booleans[] = {Type::Boolean};
constexpr Type Numbers[] = {Type::Number};
constexpr Type NumbersOrStrings[] = {Type::Number, Type::String};

Type booleanResult(Type, Type)
{
    return Type::Boolean;
}

Type numberResult(Type, Type)
{
    return Type::Number;
}

// + joins strings when either side is one, and adds numbers when both are.
Type sumResult(Type left, Type right)
{
    // A string with an Any operand is still a String, since evaluation either joins the two or
    // fails. A number with an Any operand may add or join, so that type stays open.
    if (left == Type::String || right == Type::String)
        return Type::String;
    if (left == Type::Any || right == Type::Any)
        return Type::Any;
    return Type::Number;
}

struct BinaryOperator {
    const char *text;
    const char *name; // the node's: the language has no coercion, so === is ==
    // Empty means that operands go unchecked; mismatch is then not read and may be null.
    std::span<const Type> operands;
    const char *mismatch; // the error when an operand is of another type; %1 is the name
    Type (*result)(Type left, Type right);
};

// The binary operators by precedence, loosest first: a level's operands are expressions of the
// level after it (the last level's are unary expressions), and its operators associate to the
// left. Within a level an operator comes before any that begins it ("===" before "==").
const BinaryOperator LogicalOr[] = {
    {"||", "||", Booleans, "%1 needs boolean operands", booleanResult},
};
const BinaryOperator LogicalAnd[] = {
    {"&&", "&&", Booleans, "%1 needs boolean operands", booleanResult},
};
// Operand types are not checked here, which lets a rule compare a value of whatever type with
// null.
const BinaryOperator Equality[] = {
    {"===", "==", {}, nullptr, booleanResult},
    {"!==", "!=", {}, nullptr, booleanResult},
    {"==", "==", {}, nullptr, booleanResult},
    {"!=", "!=", {}, nullptr, booleanResult},
};
const BinaryOperator Relational[] = {
    {"<=", "<=", NumbersOrStrings, "%1 compares numbers or strings", booleanResult},
    {">=", ">=", NumbersOrStrings, "%1 compares numbers or strings", booleanResult},
    {"<", "<", NumbersOrStrings, "%1 compares numbers or strings", booleanResult},
    {">", ">", NumbersOrStrings, "%1 compares numbers or strings", booleanResult},
};
const BinaryOperator Additive[] = {
    {"+", "+", NumbersOrStrings, "%1 adds numbers or joins strings", sumResult},
    {"-", "-", Numbers, "%1 needs numbers", numberResult},
};
const BinaryOperator Multiplicative[] = {
    {"*", "*", Numbers, "%1 needs numbers", numberResult},
    {"/", "/", Numbers, "%1 needs numbers", numberResult},
    {"%", "%", Numbers, "%1 needs numbers", numberResult},
};
// The index is the level that binary() is called with: 0 is ||, 5 is the multiplicative level, and
// the size marks the step to unary(). Reordering the rows changes how rules group.
const std::span<const BinaryOperator> Precedence[] = {
    LogicalOr, LogicalAnd, Equality, Relational, Additive, Multiplicative,
};

class Parser final {
public:
    Parser(const QString &text, const RulesExpression::Scope &scope)
        : m_text(text)
        , m_lexer(text)
        , m_scope(scope)
    {
    }

    NodePtr run(QString *error)
    {
        NodePtr root;
        // Checked before parsing, so an oversized text costs no work and the size of the tree is
        // bounded by that of the text.
        if (m_text.size() > RulesExpression::MaxLength) {
            fail(0, QStringLiteral("the expression is longer than %1 characters")
                        .arg(RulesExpression::MaxLength));
        } else {
            m_lexer.skipSpace();
            root = conditional();
            // A complete expression may leave text behind: in "true false" the tree for true is
            // finished, and the rest is reported as an unexpected 'f'.
            if (root && !m_lexer.atEnd())
                fail(m_lexer.position(), QStringLiteral("unexpected '%1'").arg(m_lexer.peek()));
            // Any is let through, as for data.val(); evaluation then counts whatever is not the
            // boolean true as false.
            if (root && m_error.isEmpty() && root->type != Type::Boolean && root->type != Type::Any)
                fail(0, QStringLiteral("the expression does not give a boolean"));
        }
        // The error decides, not root: leftover text or a non-boolean result is reported although
        // a tree was built. Positions count from 0 inside the parser and from 1 in the message.
        if (!m_error.isEmpty()) {
            *error = QStringLiteral("%1 (at character %2)").arg(m_error).arg(m_errorAt + 1);
            return nullptr;
        }
        return root;
    }

private:
    // Keeps the first error and ignores later ones, so the message names the cause and not a
    // consequence noticed on the way up. The null result lets a caller write return fail(...).
    NodePtr fail(qsizetype at, const QString &message)
    {
        if (m_error.isEmpty()) {
            m_error = message;
            m_errorAt = at;
        }
        return nullptr;
    }
    NodePtr fail(const RulesLexer::Problem &problem) { return fail(problem.at, problem.message); }
    bool accept(const char *op) { return m_lexer.accept(QLatin1StringView(op)); }

    // Counts a level for as long as the enclosing function runs; the destructor takes it back on
    // whichever return is used.
    struct Guard {
        explicit Guard(int &depth)
            : m_depth(depth)
        {
            ++m_depth;
        }
        ~Guard() { --m_depth; }
        int &m_depth;
    };
    // To be called after Guard has counted the current level. conditional() and unary() both
    // count, so a pair of parentheses uses two levels and a further ! one. Without the limit a
    // long run of ( or ! could exhaust the stack.
    bool tooDeep()
    {
        if (m_depth <= RulesExpression::MaxNesting)
            return false;
        fail(m_lexer.position(), QStringLiteral("the expression is nested more than %1 levels deep")
                                     .arg(RulesExpression::MaxNesting));
        return true;
    }

    // Builds a node whose Op follows from its kind and name; the type is the caller's finding.
    // Literals are built without it, since they have no Op to resolve.
    static NodePtr make(Node::Kind kind, qsizetype position, const QString &name,
                        std::vector<NodePtr> operands, Type type)
    {
        auto n = std::make_shared<Node>();
        n->kind = kind;
        n->position = position;
        n->name = name;
        n->op = opOf(kind, name);
        n->operands = std::move(operands);
        n->type = type;
        return n;
    }

    // Checks a node's type against the allowed ones and records what as the error if none fits. A
    // null node is refused without a message, because the step that gave it has recorded one;
    // callers can therefore pass on a result they have not tested.
    bool expect(const NodePtr &n, std::span<const Type> types, const QString &what)
    {
        if (!n)
            return false;
        if (n->type == Type::Any)
            return true;
        for (Type t : types) {
            if (n->type == t)
                return true;
        }
        fail(n->position, what);
        return false;
    }
    // Allows a braced list at the call. The span points into that list, which lives until the call
    // returns.
    bool expect(const NodePtr &n, std::initializer_list<Type> types, const QString &what)
    {
        return expect(n, std::span<const Type>(types.begin(), types.size()), what);
    }

    // Parses test ? yes : no, or just the test when no ? follows. Both branches are parsed by
    // conditional() itself, so a ? b : c ? d : e groups as a ? b : (c ? d : e).
    NodePtr conditional()
    {
        Guard guard(m_depth);
        if (tooDeep())
            return nullptr;
        const qsizetype start = m_lexer.position();
        NodePtr test = binary(0);
        if (!test || !accept("?"))
            return test;
        if (!expect(test, {Type::Boolean}, QStringLiteral("the condition of ?: must be boolean")))
            return nullptr;
        NodePtr yes = conditional();
        if (!yes)
            return nullptr;
        if (!accept(":"))
            return fail(m_lexer.position(), QStringLiteral("expected ':'"));
        NodePtr no = conditional();
        if (!no)
            return nullptr;
        // Branches of different types make the result Any: c ? 1 : 'x' is left for evaluation to
        // check, and c ? data : null no longer offers the snapshot methods.
        const Type type = yes->type == no->type ? yes->type : Type::Any;
        return make(Node::Kind::Conditional, start, QStringLiteral("?"), {test, yes, no}, type);
    }

    // The expression of a precedence level and those bound tighter.
    NodePtr binary(size_t level)
    {
        if (level == std::size(Precedence))
            return unary();
        // The tighter level is parsed first and becomes the left operand. For 1 + 2 * 3 the
        // additive level gets 1, sees +, and receives 2 * 3 as one right operand from the
        // multiplicative level.
        NodePtr left = binary(level + 1);
        while (left) {
            const qsizetype at = m_lexer.position();
            const BinaryOperator *op = nullptr;
            for (const BinaryOperator &candidate : Precedence[level]) {
                if (accept(candidate.text)) {
                    op = &candidate;
                    break;
                }
            }
            // An operator of a looser level is left in the text for the caller that handles it.
            if (!op)
                break;
            NodePtr right = binary(level + 1);
            if (!right)
                return nullptr;
            const QString name = QLatin1String(op->name);
            if (!op->operands.empty()) {
                // Types are checked after the right operand is parsed, so a syntax error there is
                // reported in preference to a type mismatch on the left.
                const QString message = QLatin1String(op->mismatch).arg(name);
                if (!expect(left, op->operands, message) || !expect(right, op->operands, message))
                    return nullptr;
            }
            // The new node becomes the left operand of the next round: 10 - 3 - 2 turns into (10 -
            // 3) - 2, which is 5.
            left = make(Node::Kind::Binary, at, name, {left, right},
                        op->result(left->type, right->type));
        }
        return left;
    }

    // A prefix operator applies to what a further unary() returns, so it can be repeated, and it
    // binds looser than a dot: !data.exists() negates the result of the call.
    NodePtr unary()
    {
        Guard guard(m_depth);
        if (tooDeep())
            return nullptr;
        const qsizetype at = m_lexer.position();
        if (m_lexer.acceptExact(QLatin1StringView("!"), QLatin1Char('='))) {
            NodePtr operand = unary();
            if (!expect(operand, {Type::Boolean}, QStringLiteral("! needs a boolean")))
                return nullptr;
            return make(Node::Kind::Unary, at, QStringLiteral("!"), {operand}, Type::Boolean);
        }
        if (accept("-")) {
            NodePtr operand = unary();
            if (!expect(operand, {Type::Number}, QStringLiteral("- needs a number")))
                return nullptr;
            return make(Node::Kind::Unary, at, QStringLiteral("-"), {operand}, Type::Number);
        }
        return postfix();
    }

    // Applies members and calls from left to right, each result being the object of the next: in
    // data.child('a').val(), val() is called on what child() gave.
    NodePtr postfix()
    {
        NodePtr object = primary();
        while (object) {
            const qsizetype at = m_lexer.position();
            if (!accept("."))
                break;
            const QString name = m_lexer.identifier();
            if (name.isEmpty())
                return fail(m_lexer.position(), QStringLiteral("expected a name after '.'"));
            m_lexer.skipSpace();
            if (accept("("))
                object = call(object, name, at);
            else
                object = member(object, name, at);
        }
        return object;
    }

    // Checks a member by the object's type. auth has a fixed set of members, so a misspelt one is
    // refused on loading; the claims in its token are untyped, so a misspelt claim goes unnoticed
    // until evaluation finds it absent.
    NodePtr member(const NodePtr &object, const QString &name, qsizetype at)
    {
        switch (object->type) {
        case Type::String:
            if (name == QLatin1String("length"))
                return make(Node::Kind::Member, at, name, {object}, Type::Number);
            return fail(at + 1, QStringLiteral("unknown property '%1' of a string").arg(name));
        case Type::Auth:
            if (name == QLatin1String("uid") || name == QLatin1String("provider"))
                return make(Node::Kind::Member, at, name, {object}, Type::Any);
            if (name == QLatin1String("token"))
                return make(Node::Kind::Member, at, name, {object}, Type::Any);
            return fail(at + 1, QStringLiteral("unknown property '%1' of auth").arg(name));
        case Type::Any:
            return make(Node::Kind::Member, at, name, {object}, Type::Any);
        case Type::Snapshot:
            return fail(
                at + 1,
                QStringLiteral("'%1' of a data snapshot is a method: write %1()").arg(name));
        default:
            return fail(at + 1, QStringLiteral("unknown property '%1'").arg(name));
        }
    }

    // Parses the arguments, then checks the name, their count and their kinds against the table
    // for the object's type. Operand 0 is the object and the arguments follow from 1, a layout
    // that evaluation relies on.
    NodePtr call(const NodePtr &object, const QString &name, qsizetype at)
    {
        std::vector<NodePtr> operands{object};
        if (!accept(")")) {
            do {
                NodePtr arg = conditional();
                if (!arg)
                    return nullptr;
                operands.push_back(arg);
            } while (accept(","));
            if (!accept(")"))
                return fail(m_lexer.position(), QStringLiteral("expected ')'"));
        }
        const MethodInfo *method = nullptr;
        switch (object->type) {
        case Type::Snapshot:
            method = findMethod(SnapshotMethods, name);
            if (!method)
                return fail(at + 1,
                            QStringLiteral("unknown method '%1' of a data snapshot").arg(name));
            break;
        // An object of type Any is offered the string methods alone, so
        // auth.token.email.toLowerCase() parses and auth.token.exists() does not.
        case Type::String:
        case Type::Any:
            method = findMethod(StringMethods, name);
            if (!method)
                return fail(at + 1, QStringLiteral("unknown method '%1' of a string").arg(name));
            break;
        default:
            return fail(at + 1, QStringLiteral("unknown method '%1'").arg(name));
        }
        const int args = int(operands.size()) - 1;
        if (args < method->minArgs || args > method->maxArgs)
            return fail(at + 1, QStringLiteral("%1() takes %2 argument(s), not %3")
                                    .arg(name)
                                    .arg(method->maxArgs)
                                    .arg(args));
        // The arguments' kinds.
        for (size_t i = 1; i < operands.size(); ++i) {
            const NodePtr &arg = operands[i];
            bool ok = true;
            // matches() is checked by kind, not by type: an Any value is refused, so patterns are
            // fixed when the rules load and cannot come from request data.
            if (name == QLatin1String("matches"))
                ok = arg->kind == Node::Kind::Regex;
            else if (name == QLatin1String("hasChildren"))
                ok = arg->type == Type::List || arg->type == Type::Any;
            else
                ok = arg->type == Type::String || arg->type == Type::Any;
            if (!ok)
                return fail(arg->position + 0,
                            name == QLatin1String("matches")
                                ? QStringLiteral("matches() takes a /regular expression/")
                            : name == QLatin1String("hasChildren")
                                ? QStringLiteral("hasChildren() takes a list of names")
                                : QStringLiteral("%1() takes a string").arg(name));
        }
        return make(Node::Kind::Call, at, name, std::move(operands), method->result);
    }

    // Picks the form by the first character. A slash here starts a regular expression, because a
    // division sign comes after an operand and is taken by binary().
    NodePtr primary()
    {
        const qsizetype at = m_lexer.position();
        if (m_lexer.atEnd())
            return fail(at, QStringLiteral("the expression ends too early"));
        const QChar c = m_lexer.peek();
        if (c == QLatin1Char('(')) {
            accept("(");
            NodePtr inner = conditional();
            if (!inner)
                return nullptr;
            if (!accept(")"))
                return fail(m_lexer.position(), QStringLiteral("expected ')'"));
            // Parentheses leave no node of their own: the grouping is already in the shape of the
            // tree.
            return inner;
        }
        if (c == QLatin1Char('[')) {
            accept("[");
            std::vector<NodePtr> items;
            if (!accept("]")) {
                do {
                    NodePtr item = conditional();
                    if (!item)
                        return nullptr;
                    if (!expect(item, {Type::String}, QStringLiteral("a list holds strings")))
                        return nullptr;
                    items.push_back(item);
                } while (accept(","));
                if (!accept("]"))
                    return fail(m_lexer.position(), QStringLiteral("expected ']'"));
            }
            return make(Node::Kind::List, at, {}, std::move(items), Type::List);
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"'))
            return stringLiteral();
        if (c.isDigit() || (c == QLatin1Char('.') && m_lexer.peek(1).isDigit()))
            return numberLiteral();
        if (c == QLatin1Char('/'))
            return regexLiteral();
        const QString name = m_lexer.identifier();
        if (name.isEmpty())
            return fail(at, QStringLiteral("unexpected '%1'").arg(c));
        m_lexer.skipSpace();
        auto literal = [&](const QJsonValue &value, Type type) {
            auto n = std::make_shared<Node>();
            n->kind = Node::Kind::Literal;
            n->value = value;
            n->type = type;
            n->position = at;
            return NodePtr(n);
        };
        if (name == QLatin1String("true") || name == QLatin1String("false"))
            return literal(name == QLatin1String("true"), Type::Boolean);
        if (name == QLatin1String("null"))
            return literal(QJsonValue(QJsonValue::Null), Type::Null);
        // Without administrators in the scope the word falls through and is reported as an unknown
        // variable. The node is built by hand because it also carries the list, which it shares
        // with the scope.
        if (name == QLatin1String("isAdministrator") && m_scope.administrators) {
            auto n = std::make_shared<Node>();
            n->kind = Node::Kind::Variable;
            n->name = name;
            n->op = Node::Op::IsAdministrator;
            n->type = Type::Boolean;
            n->position = at;
            n->administrators = m_scope.administrators;
            return NodePtr(n);
        }
        Type type = Type::Any;
        // The type given here steers what postfix() lets a rule apply to the variable. A $name
        // missing from the scope's captures is refused. newData is tested twice: first where the
        // scope allows it, then to refuse it with a message of its own instead of calling it
        // unknown.
        if (name == QLatin1String("auth"))
            type = Type::Auth;
        else if (name == QLatin1String("now"))
            type = Type::Number;
        else if (name == QLatin1String("root") || name == QLatin1String("data"))
            type = Type::Snapshot;
        else if (name == QLatin1String("newData") && m_scope.newData)
            type = Type::Snapshot;
        else if (name.startsWith(QLatin1Char('$')) && m_scope.captures.contains(name))
            type = Type::String;
        else if (name == QLatin1String("newData"))
            return fail(at, QStringLiteral("newData is only known to .write and .validate"));
        else
            return fail(at, QStringLiteral("unknown variable '%1'").arg(name));
        return make(Node::Kind::Variable, at, name, {}, type);
    }

    NodePtr stringLiteral()
    {
        const qsizetype at = m_lexer.position();
        RulesLexer::Problem problem;
        const std::optional<QString> value = m_lexer.stringLiteral(&problem);
        if (!value)
            return fail(problem);
        auto n = std::make_shared<Node>();
        n->kind = Node::Kind::Literal;
        n->name = *value;
        n->value = *value;
        n->type = Type::String;
        n->position = at;
        return n;
    }

    NodePtr numberLiteral()
    {
        const qsizetype at = m_lexer.position();
        RulesLexer::Problem problem;
        const std::optional<double> value = m_lexer.numberLiteral(&problem);
        if (!value)
            return fail(problem);
        auto n = std::make_shared<Node>();
        n->kind = Node::Kind::Literal;
        n->value = *value;
        n->type = Type::Number;
        n->position = at;
        return n;
    }

    NodePtr regexLiteral()
    {
        const qsizetype at = m_lexer.position();
        RulesLexer::Problem problem;
        const std::optional<RulesLexer::RegexLiteral> literal = m_lexer.regexLiteral(&problem);
        if (!literal)
            return fail(problem);
        QString message;
        qsizetype messageAt = 0;
        auto regex = RulesRegex::compile(literal->pattern, literal->flags, &message, &messageAt);
        // at is the opening slash and messageAt counts from the start of the pattern: with 10 and
        // 3 the error is at 14, shown as character 15.
        if (!regex)
            return fail(at + 1 + messageAt,
                        QStringLiteral("bad regular expression: %1").arg(message));
        auto n = std::make_shared<Node>();
        n->kind = Node::Kind::Regex;
        n->regex = regex;
        n->type = Type::Regex;
        n->position = at;
        return n;
    }

    // Text and scope are held by reference and must outlive the parser, as they do in parse().
    const QString &m_text;
    RulesLexer m_lexer;
    const RulesExpression::Scope &m_scope;
    int m_depth = 0;
    QString m_error;
    qsizetype m_errorAt = 0;
};

} // namespace

// Gives the node that parsing true or false would give, except that the position is left at its
// default.
std::shared_ptr<const RulesExpression::Node> RulesExpression::constant(bool value)
{
    auto n = std::make_shared<Node>();
    n->kind = Node::Kind::Literal;
    n->value = value;
    n->type = Type::Boolean;
    return n;
}

// The result is nullptr on failure, with *error written, so error must point to a string; on
// success it is left alone.
std::shared_ptr<const RulesExpression::Node>
RulesExpression::parse(const QString &text, const Scope &scope, QString *error)
{
    Parser parser(text, scope);
    return parser.run(error);
}

bool RulesExpression::readsData(const Node &node)
{
    if (node.kind == Node::Kind::Variable &&
        (node.name == QLatin1String("root") || node.name == QLatin1String("data") ||
         node.name == QLatin1String("newData")))
        return true;
    // The variable sits at the bottom of a chain: in data.child('a').val() it is operand 0 of
    // operand 0.
    for (const auto &operand : node.operands) {
        if (readsData(*operand))
            return true;
    }
    return false;
}
