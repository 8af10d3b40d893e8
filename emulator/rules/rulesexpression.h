#pragma once

#include <QJsonValue>
#include <QSet>
#include <QString>
#include <memory>
#include <vector>

class RulesRegex;

// One rule's expression of the rules language, parsed and checked: the variables it names
// exist where it stands, the methods it calls exist for what they are called on, and it can
// give a boolean. Parsing is bounded in length and in nesting.
class RulesExpression final {
public:
    static constexpr qsizetype MaxLength = 16 * 1024;
    static constexpr int MaxNesting = 64;

    // What a rule may refer to besides auth, now, root and data.
    struct Scope {
        QSet<QString> captures; // "$name" of the wildcards on the rule's path
        bool newData = false;   // .write and .validate see the data as it would be
        // When set, the word isAdministrator is known: true when auth.token.email, lower-cased
        // as toLowerCase() does it, is one of these (already lower-case) addresses.
        std::shared_ptr<const QSet<QString>> administrators;
    };

    // What the parser knows of a value before it is evaluated.
    enum class Type { Any, Boolean, Number, String, Null, Snapshot, Auth, Regex, List };

    struct Node {
        enum class Kind {
            Literal,     // value
            List,        // [a, b]: operands
            Regex,       // regex
            Variable,    // name
            Member,      // operands[0].name
            Call,        // operands[0].name(operands[1..])
            Unary,       // name operands[0]
            Binary,      // operands[0] name operands[1]
            Conditional, // operands[0] ? operands[1] : operands[2]
        };
        // What name stands for, worked out once when parsed, so that evaluation need not
        // compare names.
        enum class Op : quint8 {
            None,
            // Binary and unary operators (=== is ==, !== is !=)
            Or,
            And,
            Equal,
            NotEqual,
            Less,
            LessOrEqual,
            Greater,
            GreaterOrEqual,
            Add,
            Subtract,
            Multiply,
            Divide,
            Modulo,
            Not,
            Negate,
            // Variables
            IsAdministrator,
            Auth,
            Now,
            Root,
            Data,
            NewData,
            Capture,
            // Snapshot methods
            Val,
            Child,
            Parent,
            HasChild,
            HasChildren,
            Exists,
            IsString,
            IsNumber,
            IsBoolean,
            GetPriority,
            // String methods and property
            Contains,
            BeginsWith,
            EndsWith,
            ToLowerCase,
            ToUpperCase,
            Replace,
            Matches,
            Length,
        };

        Kind kind = Kind::Literal;
        QString name; // for a string literal: its text, the same as value
        Op op = Op::None;
        QJsonValue value;
        std::shared_ptr<const RulesRegex> regex;
        std::shared_ptr<const QSet<QString>> administrators; // of isAdministrator
        std::vector<std::shared_ptr<const Node>> operands;
        Type type = Type::Any;
        qsizetype position = 0; // 0-based, in the rule's text
    };

    // A boolean JSON rule (true/false) is the same as its expression.
    static std::shared_ptr<const Node> constant(bool value);
    // Returns nullptr and sets error to a message with a 1-based character position.
    static std::shared_ptr<const Node> parse(const QString &text, const Scope &scope,
                                             QString *error);
    // Whether the expression reads the database (root, data or newData).
    static bool readsData(const Node &node);
};
