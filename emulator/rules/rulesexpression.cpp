#include "rulesexpression.h"

#include "rulesregex.h"

#include <optional>

namespace {

using Node = RulesExpression::Node;
using NodePtr = std::shared_ptr<const Node>;
using Type = RulesExpression::Type;

struct MethodInfo {
    const char *name;
    int minArgs;
    int maxArgs;
    Type result;
};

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

Node::Op opOf(Node::Kind kind, const QString &name)
{
    using Op = Node::Op;
    struct Entry {
        const char *name;
        Op op;
    };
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

class Parser final {
public:
    Parser(const QString &text, const RulesExpression::Scope &scope)
        : m_text(text)
        , m_scope(scope)
    {
    }

    NodePtr run(QString *error)
    {
        NodePtr root;
        if (m_text.size() > RulesExpression::MaxLength) {
            fail(0, QStringLiteral("the expression is longer than %1 characters")
                        .arg(RulesExpression::MaxLength));
        } else {
            skipSpace();
            root = conditional();
            if (root && !atEnd())
                fail(m_at, QStringLiteral("unexpected '%1'").arg(m_text.at(m_at)));
            if (root && m_error.isEmpty() && root->type != Type::Boolean && root->type != Type::Any)
                fail(0, QStringLiteral("the expression does not give a boolean"));
        }
        if (!m_error.isEmpty()) {
            *error = QStringLiteral("%1 (at character %2)").arg(m_error).arg(m_errorAt + 1);
            return nullptr;
        }
        return root;
    }

private:
    bool atEnd() const { return m_at >= m_text.size(); }
    QChar peek(qsizetype ahead = 0) const
    {
        return m_at + ahead < m_text.size() ? m_text.at(m_at + ahead) : QChar();
    }
    void skipSpace()
    {
        while (!atEnd() && peek().isSpace())
            ++m_at;
    }
    NodePtr fail(qsizetype at, const QString &message)
    {
        if (m_error.isEmpty()) {
            m_error = message;
            m_errorAt = at;
        }
        return nullptr;
    }
    bool accept(QLatin1StringView op)
    {
        if (QStringView(m_text).mid(m_at).startsWith(op)) {
            m_at += op.size();
            skipSpace();
            return true;
        }
        return false;
    }
    // An operator that is not the start of a longer one ("=" of "==", "!" of "!=").
    bool acceptExact(QLatin1StringView op, QLatin1StringView notFollowedBy)
    {
        if (!QStringView(m_text).mid(m_at).startsWith(op))
            return false;
        if (!notFollowedBy.isEmpty() && peek(op.size()) == QLatin1Char(notFollowedBy.at(0)))
            return false;
        m_at += op.size();
        skipSpace();
        return true;
    }

    struct Guard {
        explicit Guard(int &depth)
            : m_depth(depth)
        {
            ++m_depth;
        }
        ~Guard() { --m_depth; }
        int &m_depth;
    };
    bool tooDeep()
    {
        if (m_depth <= RulesExpression::MaxNesting)
            return false;
        fail(m_at, QStringLiteral("the expression is nested more than %1 levels deep")
                       .arg(RulesExpression::MaxNesting));
        return true;
    }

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

    bool expect(const NodePtr &n, std::initializer_list<Type> types, const QString &what)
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

    NodePtr conditional()
    {
        Guard guard(m_depth);
        if (tooDeep())
            return nullptr;
        const qsizetype start = m_at;
        NodePtr test = logicalOr();
        if (!test || !accept(QLatin1StringView("?")))
            return test;
        if (!expect(test, {Type::Boolean}, QStringLiteral("the condition of ?: must be boolean")))
            return nullptr;
        NodePtr yes = conditional();
        if (!yes)
            return nullptr;
        if (!accept(QLatin1StringView(":")))
            return fail(m_at, QStringLiteral("expected ':'"));
        NodePtr no = conditional();
        if (!no)
            return nullptr;
        const Type type = yes->type == no->type ? yes->type : Type::Any;
        return make(Node::Kind::Conditional, start, QStringLiteral("?"), {test, yes, no}, type);
    }

    NodePtr logicalOr()
    {
        NodePtr left = logicalAnd();
        while (left) {
            const qsizetype at = m_at;
            if (!accept(QLatin1StringView("||")))
                break;
            NodePtr right = logicalAnd();
            const QString message = QStringLiteral("|| needs boolean operands");
            if (!expect(left, {Type::Boolean}, message) || !expect(right, {Type::Boolean}, message))
                return nullptr;
            left = make(Node::Kind::Binary, at, QStringLiteral("||"), {left, right}, Type::Boolean);
        }
        return left;
    }

    NodePtr logicalAnd()
    {
        NodePtr left = equality();
        while (left) {
            const qsizetype at = m_at;
            if (!accept(QLatin1StringView("&&")))
                break;
            NodePtr right = equality();
            const QString message = QStringLiteral("&& needs boolean operands");
            if (!expect(left, {Type::Boolean}, message) || !expect(right, {Type::Boolean}, message))
                return nullptr;
            left = make(Node::Kind::Binary, at, QStringLiteral("&&"), {left, right}, Type::Boolean);
        }
        return left;
    }

    NodePtr equality()
    {
        NodePtr left = relational();
        while (left) {
            const qsizetype at = m_at;
            QString op;
            for (const char *candidate : {"===", "!==", "==", "!="}) {
                if (accept(QLatin1StringView(candidate))) {
                    op = QLatin1String(candidate);
                    break;
                }
            }
            if (op.isEmpty())
                break;
            if (op.size() == 3)
                op.chop(1); // the language has no coercion: === is ==
            NodePtr right = relational();
            if (!right)
                return nullptr;
            left = make(Node::Kind::Binary, at, op, {left, right}, Type::Boolean);
        }
        return left;
    }

    NodePtr relational()
    {
        NodePtr left = additive();
        while (left) {
            const qsizetype at = m_at;
            QString op;
            for (const char *candidate : {"<=", ">=", "<", ">"}) {
                if (accept(QLatin1StringView(candidate))) {
                    op = QLatin1String(candidate);
                    break;
                }
            }
            if (op.isEmpty())
                break;
            NodePtr right = additive();
            const QString message = QStringLiteral("%1 compares numbers or strings").arg(op);
            if (!expect(left, {Type::Number, Type::String}, message) ||
                !expect(right, {Type::Number, Type::String}, message))
                return nullptr;
            left = make(Node::Kind::Binary, at, op, {left, right}, Type::Boolean);
        }
        return left;
    }

    NodePtr additive()
    {
        NodePtr left = multiplicative();
        while (left) {
            const qsizetype at = m_at;
            QString op;
            if (accept(QLatin1StringView("+")))
                op = QStringLiteral("+");
            else if (accept(QLatin1StringView("-")))
                op = QStringLiteral("-");
            else
                break;
            NodePtr right = multiplicative();
            if (!right)
                return nullptr;
            Type type = Type::Number;
            if (op == QLatin1String("+")) {
                if (!expect(left, {Type::Number, Type::String},
                            QStringLiteral("+ adds numbers "
                                           "or joins strings")) ||
                    !expect(right, {Type::Number, Type::String},
                            QStringLiteral("+ adds numbers or joins strings")))
                    return nullptr;
                if (left->type == Type::String || right->type == Type::String)
                    type = Type::String;
                else if (left->type == Type::Any || right->type == Type::Any)
                    type = Type::Any;
            } else if (!expect(left, {Type::Number}, QStringLiteral("- needs numbers")) ||
                       !expect(right, {Type::Number}, QStringLiteral("- needs numbers"))) {
                return nullptr;
            }
            left = make(Node::Kind::Binary, at, op, {left, right}, type);
        }
        return left;
    }

    NodePtr multiplicative()
    {
        NodePtr left = unary();
        while (left) {
            const qsizetype at = m_at;
            QString op;
            for (const char *candidate : {"*", "/", "%"}) {
                if (accept(QLatin1StringView(candidate))) {
                    op = QLatin1String(candidate);
                    break;
                }
            }
            if (op.isEmpty())
                break;
            NodePtr right = unary();
            const QString message = QStringLiteral("%1 needs numbers").arg(op);
            if (!expect(left, {Type::Number}, message) || !expect(right, {Type::Number}, message))
                return nullptr;
            left = make(Node::Kind::Binary, at, op, {left, right}, Type::Number);
        }
        return left;
    }

    NodePtr unary()
    {
        Guard guard(m_depth);
        if (tooDeep())
            return nullptr;
        const qsizetype at = m_at;
        if (acceptExact(QLatin1StringView("!"), QLatin1StringView("="))) {
            NodePtr operand = unary();
            if (!expect(operand, {Type::Boolean}, QStringLiteral("! needs a boolean")))
                return nullptr;
            return make(Node::Kind::Unary, at, QStringLiteral("!"), {operand}, Type::Boolean);
        }
        if (accept(QLatin1StringView("-"))) {
            NodePtr operand = unary();
            if (!expect(operand, {Type::Number}, QStringLiteral("- needs a number")))
                return nullptr;
            return make(Node::Kind::Unary, at, QStringLiteral("-"), {operand}, Type::Number);
        }
        return postfix();
    }

    NodePtr postfix()
    {
        NodePtr object = primary();
        while (object) {
            const qsizetype at = m_at;
            if (!accept(QLatin1StringView(".")))
                break;
            const QString name = identifier();
            if (name.isEmpty())
                return fail(m_at, QStringLiteral("expected a name after '.'"));
            skipSpace();
            if (accept(QLatin1StringView("(")))
                object = call(object, name, at);
            else
                object = member(object, name, at);
        }
        return object;
    }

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

    NodePtr call(const NodePtr &object, const QString &name, qsizetype at)
    {
        std::vector<NodePtr> operands{object};
        if (!accept(QLatin1StringView(")"))) {
            do {
                NodePtr arg = conditional();
                if (!arg)
                    return nullptr;
                operands.push_back(arg);
            } while (accept(QLatin1StringView(",")));
            if (!accept(QLatin1StringView(")")))
                return fail(m_at, QStringLiteral("expected ')'"));
        }
        const MethodInfo *method = nullptr;
        switch (object->type) {
        case Type::Snapshot:
            method = findMethod(SnapshotMethods, name);
            if (!method)
                return fail(at + 1,
                            QStringLiteral("unknown method '%1' of a data snapshot").arg(name));
            break;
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

    QString identifier()
    {
        const qsizetype start = m_at;
        if (!atEnd() &&
            (peek().isLetter() || peek() == QLatin1Char('_') || peek() == QLatin1Char('$'))) {
            ++m_at;
            while (!atEnd() && (peek().isLetterOrNumber() || peek() == QLatin1Char('_') ||
                                peek() == QLatin1Char('$')))
                ++m_at;
        }
        return m_text.mid(start, m_at - start);
    }

    NodePtr primary()
    {
        const qsizetype at = m_at;
        if (atEnd())
            return fail(at, QStringLiteral("the expression ends too early"));
        const QChar c = peek();
        if (c == QLatin1Char('(')) {
            ++m_at;
            skipSpace();
            NodePtr inner = conditional();
            if (!inner)
                return nullptr;
            if (!accept(QLatin1StringView(")")))
                return fail(m_at, QStringLiteral("expected ')'"));
            return inner;
        }
        if (c == QLatin1Char('[')) {
            ++m_at;
            skipSpace();
            std::vector<NodePtr> items;
            if (!accept(QLatin1StringView("]"))) {
                do {
                    NodePtr item = conditional();
                    if (!item)
                        return nullptr;
                    if (!expect(item, {Type::String}, QStringLiteral("a list holds strings")))
                        return nullptr;
                    items.push_back(item);
                } while (accept(QLatin1StringView(",")));
                if (!accept(QLatin1StringView("]")))
                    return fail(m_at, QStringLiteral("expected ']'"));
            }
            return make(Node::Kind::List, at, {}, std::move(items), Type::List);
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"'))
            return stringLiteral();
        if (c.isDigit() || (c == QLatin1Char('.') && peek(1).isDigit()))
            return numberLiteral();
        if (c == QLatin1Char('/'))
            return regexLiteral();
        const QString name = identifier();
        if (name.isEmpty())
            return fail(at, QStringLiteral("unexpected '%1'").arg(c));
        skipSpace();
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
        const qsizetype at = m_at;
        const QChar quote = peek();
        ++m_at;
        QString value;
        while (!atEnd() && peek() != quote) {
            QChar c = peek();
            ++m_at;
            if (c == QLatin1Char('\\')) {
                if (atEnd())
                    break;
                const QChar e = peek();
                ++m_at;
                switch (e.unicode()) {
                case 'n':
                    c = QLatin1Char('\n');
                    break;
                case 't':
                    c = QLatin1Char('\t');
                    break;
                case 'r':
                    c = QLatin1Char('\r');
                    break;
                case 'u': {
                    bool ok = false;
                    const uint code = m_text.mid(m_at, 4).toUInt(&ok, 16);
                    if (!ok || m_text.mid(m_at, 4).size() != 4)
                        return fail(m_at - 2, QStringLiteral("bad \\u escape"));
                    m_at += 4;
                    c = QChar(char16_t(code));
                    break;
                }
                default:
                    c = e;
                    break;
                }
            }
            value.append(c);
        }
        if (atEnd())
            return fail(at, QStringLiteral("unterminated string"));
        ++m_at;
        skipSpace();
        auto n = std::make_shared<Node>();
        n->kind = Node::Kind::Literal;
        n->name = value;
        n->value = value;
        n->type = Type::String;
        n->position = at;
        return n;
    }

    NodePtr numberLiteral()
    {
        const qsizetype at = m_at;
        while (!atEnd() && (peek().isDigit() || peek() == QLatin1Char('.')))
            ++m_at;
        if (!atEnd() && (peek() == QLatin1Char('e') || peek() == QLatin1Char('E'))) {
            ++m_at;
            if (peek() == QLatin1Char('+') || peek() == QLatin1Char('-'))
                ++m_at;
            while (!atEnd() && peek().isDigit())
                ++m_at;
        }
        bool ok = false;
        const double value = m_text.mid(at, m_at - at).toDouble(&ok);
        if (!ok || (!atEnd() && (peek().isLetter() || peek() == QLatin1Char('_'))))
            return fail(at, QStringLiteral("malformed number"));
        skipSpace();
        auto n = std::make_shared<Node>();
        n->kind = Node::Kind::Literal;
        n->value = value;
        n->type = Type::Number;
        n->position = at;
        return n;
    }

    NodePtr regexLiteral()
    {
        const qsizetype at = m_at;
        ++m_at;
        QString pattern;
        bool inClass = false;
        while (!atEnd() && (peek() != QLatin1Char('/') || inClass)) {
            const QChar c = peek();
            ++m_at;
            pattern.append(c);
            if (c == QLatin1Char('\\') && !atEnd()) {
                pattern.append(peek());
                ++m_at;
            } else if (c == QLatin1Char('[')) {
                inClass = true;
            } else if (c == QLatin1Char(']')) {
                inClass = false;
            }
        }
        if (atEnd())
            return fail(at, QStringLiteral("unterminated regular expression"));
        ++m_at;
        const qsizetype flagsAt = m_at;
        while (!atEnd() && peek().isLetter())
            ++m_at;
        const QString flags = m_text.mid(flagsAt, m_at - flagsAt);
        skipSpace();
        QString problem;
        qsizetype problemAt = 0;
        auto regex = RulesRegex::compile(pattern, flags, &problem, &problemAt);
        if (!regex)
            return fail(at + 1 + problemAt,
                        QStringLiteral("bad regular expression: %1").arg(problem));
        auto n = std::make_shared<Node>();
        n->kind = Node::Kind::Regex;
        n->regex = regex;
        n->type = Type::Regex;
        n->position = at;
        return n;
    }

    const QString &m_text;
    const RulesExpression::Scope &m_scope;
    qsizetype m_at = 0;
    int m_depth = 0;
    QString m_error;
    qsizetype m_errorAt = 0;
};

} // namespace

std::shared_ptr<const RulesExpression::Node> RulesExpression::constant(bool value)
{
    auto n = std::make_shared<Node>();
    n->kind = Node::Kind::Literal;
    n->value = value;
    n->type = Type::Boolean;
    return n;
}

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
    for (const auto &operand : node.operands) {
        if (readsData(*operand))
            return true;
    }
    return false;
}
