/*
 * Tests a rule engine for a JSON database: how rule texts are loaded, how their expressions are
 * evaluated, and which reads and writes they grant. Most tests are table-driven, with a _data slot
 * filling rows that its namesake fetches, and small helpers turn the rows' JSON text into values,
 * paths and auth objects. A typical check loads a RuleSet, builds RulesSnapshots over an in-memory
 * tree plus the pending writes, and asks the set for a verdict on a Request. The last tests bound
 * the cost of regular expressions and check that the shipped rules file loads both as it stands
 * and rendered.
 */
#include "ruleset.h"
#include "rulesregex.h"
#include "rulessnapshots.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {

// Parses any JSON value, scalars included. Empty text gives a null value, which
// administratorCondition() and expressions() can pass on as "nothing there".
QJsonValue json(const QByteArray &text)
{
    if (text.isEmpty())
        return QJsonValue();
    // A QJsonDocument holds only an object or an array, so the text is wrapped in brackets and the
    // one element taken out again: 5 becomes [5]. Malformed text leaves an empty array, and at(0)
    // then gives an undefined value, not an error.
    return QJsonDocument::fromJson("[" + text + "]").array().at(0);
}

// Skipping empty parts makes a leading slash harmless and turns "/" into the empty list, which
// stands for the root.
QStringList pathOf(const QString &path)
{
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

// Builds the auth object from a token's claims: "sub" becomes auth.uid and the whole claim set
// stays reachable as auth.token. Empty text gives nullopt, the state of a request nobody signed in
// for, where rules see auth as null.
std::optional<QJsonObject> authOf(const QByteArray &text)
{
    if (text.isEmpty())
        return std::nullopt;
    const QJsonObject token = json(text).toObject();
    return QJsonObject{{QStringLiteral("uid"), token.value(QStringLiteral("sub"))},
                       {QStringLiteral("provider"), QStringLiteral("password")},
                       {QStringLiteral("token"), token}};
}

// The tree the expression tests read.
const QByteArray Tree = R"j({
  "users": {"u1": {"name": "Ann", "age": 31, "admin": true}, "u2": {"name": "Bob"}},
  "flag": false, "count": 7, "text": "Hello World"
})j";
// The claims of the default user. The "sub" u1 is also a key under users in Tree, so rules
// comparing auth.uid with $uid hold at /users/u1 and fail at /users/u2.
const QByteArray Ann = R"j({"sub": "u1", "email": "ann@example.com", "email_verified": false})j";

} // namespace

// Qt Test runs every private slot that is not a _data slot as a test, once for each row of its
// _data namesake if there is one. A new table test therefore needs both slots, with matching
// names, and column names that match the QFETCH variables.
class TestRules final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void expressions_data();
    void expressions();
    void semantics_data();
    void semantics();
    void badRules_data();
    void badRules();
    void headCheck_data();
    void headCheck();
    void administratorCondition_data();
    void administratorCondition();
    void regexCannotHang();
    void shippedRulesLoad();
};

// One .write rule at /users/$uid, a write of newData there, judged by its outcome.
void TestRules::expressions_data()
{
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QByteArray>("auth");
    QTest::addColumn<QString>("location"); // under /users/$uid
    QTest::addColumn<QByteArray>("newData");
    QTest::addColumn<bool>("granted");

    // The defaults describe Ann writing {"name": "Ann"} at /users/u1; a row names auth, location
    // or newData only where it departs from that. An empty auth means not signed in.
    auto row = [](const char *name, const char *expression, bool granted,
                  const QByteArray &auth = Ann, const char *location = "u1",
                  const QByteArray &newData = R"j({"name": "Ann"})j") {
        QTest::newRow(name) << QString::fromUtf8(expression) << auth << QString::fromUtf8(location)
                            << newData << granted;
    };
    row("true", "true", true);
    row("false", "false", false);
    row("auth signed in", "auth != null", true);
    row("no auth", "auth != null", false, QByteArray());
    row("uid matches capture", "auth.uid === $uid", true);
    // The location sets the capture: $uid is now u2 while auth.uid is still u1.
    row("uid differs from capture", "auth.uid === $uid", false, Ann, "u2");
    row("token claim", "auth.token.email == 'ann@example.com'", true);
    row("missing claim is null", "auth.token.name == null", true);
    row("member of null auth is an error", "auth.uid == 'u1'", false, QByteArray());
    // Together with the row before, this tells an error from false. Were the failed member access
    // merely false, the negation would be true and the write granted.
    row("error does not become true by !", "!(auth.uid == 'u1')", false, QByteArray());
    row("short-circuit saves the null", "auth != null && auth.uid == 'u1'", false, QByteArray());
    row("provider", "auth.provider === 'password'", true);
    // Holds on any day because expressions() sets the request's time to 1.8e12, between the two
    // bounds, and does not read the clock.
    row("now is recent", "now > 1700000000000 && now < 4000000000000", true);
    // Snapshots.
    row("data exists", "data.exists()", true);
    // Tree has no u9, so data at the written location is missing although the write itself brings
    // a value.
    row("data missing", "data.exists()", false, Ann, "u9");
    row("child val", "data.child('name').val() === 'Ann'", true);
    row("deep child path", "root.child('users/u1/age').val() == 31", true);
    row("missing child val is null", "data.child('nope').val() == null", true);
    row("parent", "data.parent().child('u2').exists()", true);
    row("root has no parent", "root.parent().exists()", false);
    row("hasChild", "data.hasChild('age')", true);
    row("hasChildren", "data.hasChildren()", true);
    row("hasChildren of a leaf", "data.child('name').hasChildren()", false);
    row("hasChildren list", "data.hasChildren(['name', 'age'])", true);
    row("hasChildren list missing one", "data.hasChildren(['name', 'email'])", false, Ann, "u2");
    row("isString", "data.child('name').isString()", true);
    row("isNumber", "data.child('age').isNumber()", true);
    row("isBoolean", "data.child('admin').isBoolean() && root.child('flag').isBoolean()", true);
    row("number is not a string", "data.child('age').isString()", false);
    // The entry u1 is an object, so each of the three scalar tests must be false.
    row("object is no scalar", "data.isString() || data.isNumber() || data.isBoolean()", false);
    row("newData", "newData.child('name').val() === 'Zed'", true, Ann, "u1",
        R"j({"name": "Zed"})j");
    // Writing null deletes: newData shows the location gone while data still shows the stored
    // entry.
    row("newData of a deletion", "!newData.exists() && data.exists()", true, Ann, "u1", "null");
    // newData is the stored tree with the write laid over it, not just the written value, so the
    // untouched sibling u2 can be seen through its parent.
    row("newData keeps data beside the write", "newData.parent().child('u2').exists()", true);
    row("root sees the data before the write", "root.child('users/u1/name').val() === 'Ann'", true,
        Ann, "u1", R"j({"name": "Zed"})j");
    // Strings.
    row("length", "root.child('text').val().length == 11", true);
    row("contains", "root.child('text').val().contains('lo W')", true);
    row("beginsWith", "root.child('text').val().beginsWith('Hell')", true);
    row("endsWith", "root.child('text').val().endsWith('World')", true);
    row("toLowerCase", "root.child('text').val().toLowerCase() === 'hello world'", true);
    row("toUpperCase", "'abc'.toUpperCase() === 'ABC'", true);
    row("replace replaces all", "'a-b-c'.replace('-', '+') === 'a+b+c'", true);
    row("matches", "root.child('text').val().matches(/^H.*d$/)", true);
    row("matches anywhere", "'xxabcxx'.matches(/abc/)", true);
    row("no match", "'abc'.matches(/^b/)", false);
    row("matches ignoring case", "'ABC'.matches(/^abc$/i)", true);
    row("matches a class", "'A1-b'.matches(/^[A-Z][0-9]-[^A-Z]$/)", true);
    // The C++ literal halves the backslashes, so the rule itself reads \w, \. and so on.
    // expressions() lets the JSON writer escape them again for the rules text.
    row("matches escapes", "'a.b 7'.matches(/^\\w\\.\\w\\s\\d$/)", true);
    // Both ends of the repeat count matter: three a's lie within 2 to 3, and the single a of 'ab'
    // falls short of the minimum.
    row("matches repeats", "'aaab'.matches(/^a{2,3}b$/) && !'ab'.matches(/^a{2,3}b$/)", true);
    row("matches alternation", "'dog'.matches(/^(cat|dog)$/)", true);
    // The type of val() is not known when the rules are loaded, so this expression must load and
    // fail only when evaluated, with 31 in hand. The same holds for the row below.
    row("length of a number is an error", "data.child('age').val().length > 0", false);
    row("method of a number is an error", "data.child('age').val().contains('3')", false);
    row("string method on a capture", "$uid.beginsWith('u')", true);
    // Operators.
    row("arithmetic", "1 + 2 * 3 - 8 / 4 == 5 && 7 % 4 == 3 && -(2) == -2", true);
    row("string joining", "'users/' + $uid === 'users/u1'", true);
    row("string and number join", "'n' + 1 === 'n1'", true);
    row("comparison", "1 < 2 && 2 <= 2 && 3 > 2 && 3 >= 3 && 'a' < 'b'", true);
    row("no coercion", "1 == '1'", false);
    row("!== and !=", "1 !== 2 && 'a' != 'b'", true);
    // A number compared with a string loads but fails on evaluation, and the error ends the whole
    // expression: the true after || does not rescue it. A boolean operand is refused already at
    // load, as badRules_data() shows.
    row("ordering mixed types is an error", "1 < 'a' || true", false);
    row("conditional", "data.exists() ? data.child('age').val() > 30 : false", true);
    // Nothing is stored at u9, so the condition is false and the else branch grants the write.
    row("conditional else", "data.exists() ? false : true", true, Ann, "u9");
    row("null equals null", "null == null", true);
    row("boolean value", "data.child('admin').val() === true", true);
    // Operands are not judged by truthiness: 31 is neither true nor false to &&, so the result is
    // an error.
    row("non-boolean && operand is an error", "data.child('age').val() && true", false);
    // The rule yields the string 'Ann'. Only the boolean true grants; a constant string in this
    // place would be refused at load instead.
    row("result not a boolean", "data.child('name').val()", false);
    // The quotient behaves as floating-point infinity, which is greater than 1000.
    row("division by zero is no crash", "1 / 0 > 1000", true);
}

// Wraps the row's expression into a complete rules text, loads it, and judges a single write with
// it. A row whose expression does not load fails at once with the loader's message, so rows
// expecting false still need valid syntax.
void TestRules::expressions()
{
    QFETCH(QString, expression);
    QFETCH(QByteArray, auth);
    QFETCH(QString, location);
    QFETCH(QByteArray, newData);
    QFETCH(bool, granted);

    // The rules are built as objects and then serialized so that quotes and backslashes in the
    // expression are escaped properly.
    const QJsonObject rules{
        {QStringLiteral("rules"),
         QJsonObject{{QStringLiteral("users"),
                      QJsonObject{{QStringLiteral("$uid"),
                                   QJsonObject{{QStringLiteral(".write"), expression}}}}}}}};
    QString error;
    const auto set =
        RuleSet::load(QJsonDocument(rules).toJson(), QStringLiteral("test"), {}, &error);
    QVERIFY2(set, qPrintable(error));
    const QStringList path{QStringLiteral("users"), location};
    // The same list goes to the snapshots, where it shapes newData, and to checkWrite(), which
    // judges it. If the two differed, rules would be evaluated against data other than what is
    // being written.
    const QList<RulesSnapshots::Write> writes{{path, json(newData)}};
    RulesSnapshots snapshots(RulesSnapshots::memoryReader(json(Tree)), writes);
    RuleSet::Request request;
    request.auth = authOf(auth);
    // A fixed time keeps the rows that use now repeatable.
    request.now = 1.8e12;
    const RuleSet::WriteVerdict verdict = set->checkWrite(request, path, writes, &snapshots);
    // Only Allowed counts as granted; a plain refusal and an evaluation error look alike here.
    // Rows that must tell them apart use a negation or an || true.
    QCOMPARE(verdict == RuleSet::WriteVerdict::Allowed, granted);
}

// Small rule trees: which reads and writes they grant and which new data they accept.
void TestRules::semantics_data()
{
    QTest::addColumn<QByteArray>("rules");
    QTest::addColumn<QByteArray>("operation"); // READ, or a JSON object {path: value} to write
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected"); // allowed, denied, invalid

    // Under "a" a grant is followed by a deeper false, which must have no effect. Under "c" only
    // the child "d" has rules, so "c" itself stays closed.
    const QByteArray cascade = R"j({"rules": {
        "a": {".read": true, ".write": true, "b": {".read": false, ".write": false}},
        "c": {"d": {".read": true, ".write": "newData.val() == 1"}}}})j";
    auto row = [](const char *name, const QByteArray &rules, const QByteArray &op, const char *path,
                  const char *expected) {
        QTest::newRow(name) << rules << op << QString::fromUtf8(path)
                            << QString::fromUtf8(expected);
    };
    row("nothing granted at the root", cascade, "READ", "/", "denied");
    row("read granted where it stands", cascade, "READ", "/a", "allowed");
    row("a grant cascades down", cascade, "READ", "/a/x/y", "allowed");
    row("a grant is not taken back deeper", cascade, "READ", "/a/b", "allowed");
    row("a deeper grant does not open the parent", cascade, "READ", "/c", "denied");
    row("deeper grant", cascade, "READ", "/c/d/e", "allowed");
    row("where no rule is, nothing is granted", cascade, "READ", "/zzz", "denied");
    // The grant at /a covers /a/b/c even though /a/b says false on the way down.
    row("write cascades", cascade, R"j({"a/b/c": 5})j", "/", "allowed");
    row("write by newData", cascade, R"j({"c/d": 1})j", "/", "allowed");
    row("write by newData refused", cascade, R"j({"c/d": 2})j", "/", "denied");
    // The same value is written at the same place as in the row "write by newData", but the write
    // is aimed at /c. Only rules on the way to the written location can grant it, and /c/d lies
    // below.
    row("deeper write rules do not grant a shallower write", cascade, R"j({"c": {"d": 1}})j", "/",
        "denied");
    // The write to a/x would be allowed alone; the value 2 at c/d fails its rule, and the whole
    // operation is refused with it.
    row("one refused path refuses a multi-path write", cascade, R"j({"a/x": 1, "c/d": 2})j", "/",
        "denied");

    // The root grants every write, so what remains to decide is validation, and a failure shows as
    // "invalid" and not as "denied". $other catches the children of an entry that have no rule of
    // their own name, which closes the entry to unknown members.
    const QByteArray validate = R"j({"rules": {".write": true,
        "item": {"$id": {
            ".validate": "newData.hasChildren(['name']) && $id.beginsWith('i')",
            "name": {".validate": "newData.isString()"},
            "$other": {".validate": false}}},
        "n": {".validate": "newData.isNumber()"}}})j";
    row("valid", validate, R"j({"item/i1": {"name": "x"}})j", "/", "allowed");
    row("child validate fails", validate, R"j({"item/i1": {"name": 1}})j", "/", "invalid");
    row("unknown child refused", validate, R"j({"item/i1": {"name": "x", "z": 1}})j", "/",
        "invalid");
    // The entry has its name, but the key x1 fails $id.beginsWith('i').
    row("validate at the write's location", validate, R"j({"item/x1": {"name": "x"}})j", "/",
        "invalid");
    // The write lands below the $id rule, which is still evaluated, against the entry as it will
    // be after the write.
    row("ancestor's validate sees the result", validate, R"j({"item/i1/name": "x"})j", "/",
        "allowed");
    row("ancestor's validate refuses a partial entry", validate, R"j({"item/i1/zz": "x"})j", "/",
        "invalid");
    // isNumber() would be false for the missing value, so this passes only because validation is
    // skipped for a deleted location.
    row("a deletion is not validated", validate, R"j({"n": null})j", "/", "allowed");
    // n2 has no .validate and the one of its sibling n does not reach it; the root's .write alone
    // decides.
    row("validate is not cascaded", validate, R"j({"n2": "text"})j", "/", "allowed");
    row("scalar validate", validate, R"j({"n": "text"})j", "/", "invalid");
    row("one invalid path refuses a multi-path write", validate,
        R"j({"n": 1, "item/i2": {"name": 2}})j", "/", "invalid");
    row("a child's deletion leaves the parent to validate", validate, R"j({"item/i1/name": null})j",
        "/", "allowed"); // the entry vanishes with its only child
}

// Runs a row as a read or as a write against a small stored tree with one item, i1, and the number
// 3 at n. Rows about partial writes depend on that stored content.
void TestRules::semantics()
{
    QFETCH(QByteArray, rules);
    QFETCH(QByteArray, operation);
    QFETCH(QString, path);
    QFETCH(QString, expected);

    QString error;
    const auto set = RuleSet::load(rules, QStringLiteral("test"), {}, &error);
    QVERIFY2(set, qPrintable(error));
    const QJsonValue tree = json(R"j({"item": {"i1": {"name": "old"}}, "n": 3})j");
    RuleSet::Request request;
    request.auth = authOf(Ann);
    // A read has no pending writes, so its snapshots are built from the tree alone. It can only be
    // allowed or denied, since validation belongs to writes.
    if (operation == "READ") {
        RulesSnapshots snapshots(RulesSnapshots::memoryReader(tree));
        QCOMPARE(set->canRead(request, pathOf(path), &snapshots) ? QStringLiteral("allowed")
                                                                 : QStringLiteral("denied"),
                 expected);
        return;
    }
    // Each member of the operation becomes one write, its key read as a path below the base path:
    // "a/b/c" under "/" gives the three segments a, b, c. All of them are judged in one
    // checkWrite() call, as a multi-path update.
    QList<RulesSnapshots::Write> writes;
    const QJsonObject members = json(operation).toObject();
    for (auto it = members.begin(); it != members.end(); ++it)
        writes.append({pathOf(path) + pathOf(it.key()), it.value()});
    RulesSnapshots snapshots(RulesSnapshots::memoryReader(tree), writes);
    // Indexed by the verdict's numeric value, so the order here must follow the order of the
    // WriteVerdict enumerators.
    const char *names[] = {"allowed", "denied", "invalid"};
    QCOMPARE(QLatin1String(names[int(set->checkWrite(request, pathOf(path), writes, &snapshots))]),
             expected);
}

// Rules texts that must be refused, each with a part of the message expected. Positions count from
// 1 within the expression, not within the file: in "auth != null && authh.uid" the misspelt name
// starts at character 17. Rows that begin with "test: " also check that the message names the
// source passed to load().
void TestRules::badRules_data()
{
    QTest::addColumn<QByteArray>("rules");
    QTest::addColumn<QString>("message");

    auto row = [](const char *name, const QByteArray &rules, const char *message) {
        QTest::newRow(name) << rules << QString::fromUtf8(message);
    };
    // The comma before the closing brace is what breaks the JSON.
    row("not JSON", "{\"rules\": {\".read\": true,}}", "test: not valid JSON at line 1, column");
    row("comment not closed", "{\"rules\": {}} /* open", "test: a /* comment is not closed");
    row("no rules key", "{\"other\": {}}", "the single key \"rules\"");
    row("unknown variable", R"j({"rules": {"a": {".read": "auth != null && authh.uid"}}})j",
        "test: /rules/a/.read: unknown variable 'authh' (at character 17)");
    row("unknown method", R"j({"rules": {".read": "data.size() > 1"}})j",
        "test: /rules/.read: unknown method 'size' of a data snapshot (at character 6)");
    row("unknown string method", R"j({"rules": {".read": "auth.uid.trimStart() == ''"}})j",
        "/rules/.read: unknown method 'trimStart' of a string (at character 10)");
    // The expression is 15 characters long, so an operand missing at its end is reported one past
    // it, at 16.
    row("syntax error", R"j({"rules": {".write": "auth != null &&"}})j",
        "/rules/.write: the expression ends too early (at character 16)");
    row("single =", R"j({"rules": {".write": "auth = null"}})j",
        "/rules/.write: unexpected '=' (at character 6)");
    row("unterminated string", R"j({"rules": {".read": "'abc"}})j",
        "/rules/.read: unterminated string (at character 1)");
    // Each operator level's operand types, reported at the offending operand.
    row("|| of a number", R"j({"rules": {".read": "1 || true"}})j",
        "/rules/.read: || needs boolean operands (at character 1)");
    row("< of a boolean", R"j({"rules": {".read": "'a' < true"}})j",
        "/rules/.read: < compares numbers or strings (at character 7)");
    row("+ of a boolean", R"j({"rules": {".read": "'a' + true == 'x'"}})j",
        "/rules/.read: + adds numbers or joins strings (at character 7)");
    row("- of a string", R"j({"rules": {".read": "1 - 'a' == 0"}})j",
        "/rules/.read: - needs numbers (at character 5)");
    row("* of a string", R"j({"rules": {".read": "2 * 'x' > 1"}})j",
        "/rules/.read: * needs numbers (at character 5)");
    row("bad escape", R"j({"rules": {".read": "'\\u12' == ''"}})j",
        "/rules/.read: bad \\u escape (at character 2)");
    row("malformed number", R"j({"rules": {".read": "1x == 1"}})j",
        "/rules/.read: malformed number (at character 1)");
    row("rule is a number", R"j({"rules": {"x": {".read": 1}}})j",
        "test: /rules/x/.read: a rule must be a string or a boolean");
    row("rule is an object", R"j({"rules": {".validate": {}}})j",
        "/rules/.validate: a rule must be a string or a boolean");
    row("not a boolean", R"j({"rules": {".read": "'yes'"}})j",
        "/rules/.read: the expression does not give a boolean (at character 1)");
    row("newData in .read", R"j({"rules": {".read": "newData.exists()"}})j",
        "/rules/.read: newData is only known to .write and .validate (at character 1)");
    // The wildcard $id is a sibling of "a", not an ancestor, so it captures nothing on the way to
    // /a and its name is unknown there.
    row("capture not on the path", R"j({"rules": {"a": {".read": "$id == 'x'"}, "$id": {}}})j",
        "/rules/a/.read: unknown variable '$id'");
    // With two wildcards side by side, a key without a rule of its own would match both.
    row("two wildcards", R"j({"rules": {"$a": {}, "$b": {}}})j", "a second wildcard");
    row("unknown rule", R"j({"rules": {".writ": true}})j", "/rules/.writ: unknown rule .writ");
    row("child not an object", R"j({"rules": {"a": true}})j",
        "/rules/a: must be an object of rules");
    // The position points into the whole expression, at the parenthesis left open inside the
    // pattern, not at the start of the pattern.
    row("bad regex", R"j({"rules": {".read": "auth.uid.matches(/a(b/)"}})j",
        "/rules/.read: bad regular expression: unterminated ( (at character 20)");
    // Written out, the nested repeats stand for 1000 * 1000 = 1,000,000 copies of a. The pattern
    // must be refused at load, before anything is matched with it.
    row("huge repeat", R"j({"rules": {".read": "auth.uid.matches(/(a{1000}){1000}/)"}})j",
        "bad regular expression");
    row("bad index", R"j({"rules": {".indexOn": 5}})j", "/rules/.indexOn: .indexOn must be");
    // A valid expression, true inside 100 pairs of parentheses, so that depth is the sole reason
    // for refusal.
    QByteArray deep = "true";
    for (int i = 0; i < 100; ++i)
        deep = "(" + deep + ")";
    row("expression nested too deeply", "{\"rules\": {\".read\": \"" + deep + "\"}}",
        "nested more than 64 levels deep");
    // Every round wraps the tree in one more object, giving 40 nested levels of the child "k" with
    // no other mistake in them.
    QByteArray tree = "{}";
    for (int i = 0; i < 40; ++i)
        tree = "{\"k\": " + tree + "}";
    row("rules nested too deeply", "{\"rules\": " + tree + "}", "nested more than");
    // The padding is 300 KiB of blanks, which would mean nothing to the expression; the size alone
    // must lead to the refusal.
    row("too large", "{\"rules\": {\".read\": \"" + QByteArray(300 * 1024, ' ') + "true\"}}",
        "larger than 256 KiB");
}

// Loading must return nothing and also fill in the error. The message is searched for as a part,
// so rows may leave out the source name or a varying ending.
void TestRules::badRules()
{
    QFETCH(QByteArray, rules);
    QFETCH(QString, message);
    QString error;
    QVERIFY(!RuleSet::load(rules, QStringLiteral("test"), {}, &error));
    QVERIFY2(error.contains(message), qPrintable(error));
}

// Each row asks the same question twice: can the write be decided before its body is known, first
// without any stored data and then with it. Unknown means the body is still needed. Outcomes are
// kept as int, and headCheck() casts the results the same way.
void TestRules::headCheck_data()
{
    QTest::addColumn<QByteArray>("auth");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("outcome");     // RulesEvaluator::Outcome, before the data is read
    QTest::addColumn<int>("withTheData"); // and with the database as it stands

    const int no = int(RulesEvaluator::Outcome::False);
    const int yes = int(RulesEvaluator::Outcome::True);
    const int body = int(RulesEvaluator::Outcome::Unknown);
    // The uid "a" is not among the accounts headCheck() stores, so this user can be granted only
    // through the e-mail address.
    const QByteArray admin = R"j({"sub": "a", "email": "boss@example.com"})j";
    // Signed in, but with a uid that CustomerAccounts does not list, in contrast to Ann's u1.
    const QByteArray selfMade = R"j({"sub": "walk-in", "email": "walk-in@example.com"})j";
    QTest::newRow("administrator anywhere") << admin << "/x/y" << yes << yes;
    QTest::newRow("nobody at the root") << QByteArray() << "/" << no << no;
    QTest::newRow("nobody at a vehicle") << QByteArray() << "/VehicleInfo/P1" << no << no;
    // Only the written data decides an enabled customer's registrations ...
    QTest::newRow("customer at a vehicle") << Ann << "/VehicleInfo/P1" << body << body;
    QTest::newRow("customer at an owner") << Ann << "/VehicleOwners/P1" << body << body;
    QTest::newRow("customer at the root (a PATCH may name vehicles)") << Ann << "/" << body << body;
    QTest::newRow("customer at the charges") << Ann << "/TollGatePrice/x" << no << no;
    QTest::newRow("customer at the accounts") << Ann << "/CustomerAccounts/u1" << no << no;
    // ... while an account CustomerAccounts does not list is refused before the body.
    QTest::newRow("self-made at a vehicle") << selfMade << "/VehicleInfo/P1" << body << no;
    QTest::newRow("self-made at an owner") << selfMade << "/VehicleOwners/P1" << body << no;
    QTest::newRow("self-made at the root") << selfMade << "/" << body << no;
    QTest::newRow("self-made at VehicleInfo") << selfMade << "/VehicleInfo" << body << no;
}

void TestRules::headCheck()
{
    QFETCH(QByteArray, auth);
    QFETCH(QString, path);
    QFETCH(int, outcome);
    QFETCH(int, withTheData);
    QString error;
    const auto set = RuleSet::load(RuleSet::shippedText(), QStringLiteral("shipped"),
                                   {QStringLiteral("Boss@example.com")}, &error);
    QVERIFY2(set, qPrintable(error));
    RuleSet::Request request;
    request.auth = authOf(auth);
    // Without snapshots a rule that depends on stored data cannot be settled yet. That is why an
    // unlisted account still gets Unknown in this first check and False in the next.
    QCOMPARE(int(set->writeHead(request, pathOf(path))), outcome);
    // Ann is enabled; her registration P1 is there, with her as its owner.
    RulesSnapshots current(RulesSnapshots::memoryReader(json(
        R"j({"CustomerAccounts": {"u1": "ann@example.com"},
             "VehicleInfo": {"P1": {"company": "Tata", "model": "Nexon", "noplate": "P1"}},
             "VehicleOwners": {"P1": "u1"}})j")));
    // With the stored data the list of accounts can be consulted, but the written data is still
    // missing, so rules that need it stay Unknown.
    QCOMPARE(int(set->writeHead(request, pathOf(path), &current)), withTheData);
}

// The emulator checks isAdministrator in place; it must say what the written-out condition,
// the one deployed, says: granted, refused, or an error (which no negation turns into a grant).
void TestRules::administratorCondition_data()
{
    // The auth object is given whole and not through authOf(), so that rows can leave out the
    // token or give it a wrong type.
    QTest::addColumn<QByteArray>("auth");  // the whole auth object; empty: not signed in
    QTest::addColumn<QString>("expected"); // yes, no, error

    auto row = [](const char *name, const char *auth, const char *expected) {
        QTest::newRow(name) << QByteArray(auth) << QString::fromLatin1(expected);
    };
    row("not signed in", "", "no");
    row("listed", R"j({"uid": "a", "token": {"email": "boss@example.com"}})j", "yes");
    row("listed, other case", R"j({"uid": "a", "token": {"email": "BOSS@Example.COM"}})j", "yes");
    // The blanks are in the configured list, where they are trimmed. The next row has a blank in
    // the token's address, which is compared as it stands and does not match.
    row("listed with blanks around", R"j({"uid": "a", "token": {"email": "root@example.com"}})j",
        "yes");
    row("leading blank", R"j({"uid": "a", "token": {"email": " boss@example.com"}})j", "no");
    row("long s", R"j({"uid": "a", "token": {"email": "boſs@example.com"}})j", "no");
    row("dotless i", R"j({"uid": "a", "token": {"email": "kım@example.com"}})j", "no");
    // The other direction: this sign does lower-case to a plain k, so the written-out condition
    // accepts it and the check in place has to as well.
    row("Kelvin sign lower-cases to k", R"j({"uid": "a", "token": {"email": "Kim@example.com"}})j",
        "yes");
    row("full-width letters", R"j({"uid": "a", "token": {"email": "ＢOSS@example.com"}})j", "no");
    row("other address", R"j({"uid": "a", "token": {"email": "ann@example.com"}})j", "no");
    // A missing address reads as null and gives a plain no, whereas an address of the wrong type,
    // further down, is an error.
    row("no e-mail", R"j({"uid": "a", "token": {}})j", "no");
    row("null e-mail", R"j({"uid": "a", "token": {"email": null}})j", "no");
    row("e-mail a number", R"j({"uid": "a", "token": {"email": 5}})j", "error");
    row("e-mail an object", R"j({"uid": "a", "token": {"email": {"a": 1}}})j", "error");
    row("e-mail a list", R"j({"uid": "a", "token": {"email": ["boss@example.com"]}})j", "error");
    row("no token", R"j({"uid": "a"})j", "error");
    row("token a string", R"j({"uid": "a", "token": "boss@example.com"})j", "error");
    // Asking a list for the member email gives null and not an error, so this ends like a missing
    // address, unlike the token that is a string.
    row("token a list", R"j({"uid": "a", "token": ["boss@example.com"]})j", "no");
}

// Checks the two forms of the condition against each other by giving both the same expected
// answer: the word isAdministrator evaluated in place, and the text render() puts in its stead.
void TestRules::administratorCondition()
{
    QFETCH(QByteArray, auth);
    QFETCH(QString, expected);

    // The condition guards writing and its negation guards reading, which makes three answers
    // visible: true grants the write, false grants the read, and an error grants neither.
    const QByteArray rules = R"j({"rules": {".write": "isAdministrator",
                                            ".read": "!isAdministrator"}})j";
    const QStringList administrators{QStringLiteral("Boss@Example.com"),
                                     QStringLiteral("kim@example.com"),
                                     QStringLiteral("  root@example.com ")};
    QString error;
    const auto inPlace = RuleSet::load(rules, QStringLiteral("test"), administrators, &error);
    QVERIFY2(inPlace, qPrintable(error));
    const QByteArray rendered =
        RuleSet::render(rules, QStringLiteral("test"), administrators, &error);
    // No administrators are passed here, because the rendered text already contains their
    // addresses.
    const auto writtenOut = RuleSet::load(rendered, QStringLiteral("rendered"), {}, &error);
    QVERIFY2(writtenOut, qPrintable(error));

    RuleSet::Request request;
    if (!auth.isEmpty())
        request.auth = json(auth).toObject();
    for (const auto &set : {inPlace, writtenOut}) {
        RulesSnapshots snapshots(RulesSnapshots::memoryReader(QJsonValue()));
        // The condition depends on auth alone, so writeHead() can settle it with neither snapshots
        // nor a written value.
        const bool granted = set->writeHead(request, {}) == RulesEvaluator::Outcome::True;
        const bool negationGranted = set->canRead(request, {}, &snapshots);
        const QString seen = granted           ? QStringLiteral("yes")
                             : negationGranted ? QStringLiteral("no")
                                               : QStringLiteral("error");
        QCOMPARE(seen, expected);
    }
    // Without administrators the condition is plainly false.
    const auto none = RuleSet::load(rules, QStringLiteral("test"), {}, &error);
    QVERIFY2(none, qPrintable(error));
    RulesSnapshots snapshots(RulesSnapshots::memoryReader(QJsonValue()));
    // The condition must be false and not an error, or the negated .read rule below would not
    // grant.
    QVERIFY(none->writeHead(request, {}) == RulesEvaluator::Outcome::False);
    QVERIFY(none->canRead(request, {}, &snapshots));
}

void TestRules::regexCannotHang()
{
    QString error;
    // Receives the position of a syntax error in the pattern; the patterns here are valid, so it
    // is not looked at.
    qsizetype at = 0;
    // Exponential for a backtracking matcher.
    const auto nested = RulesRegex::compile(QStringLiteral("^(a+)+$"), {}, &error, &at);
    QVERIFY2(nested, qPrintable(error));
    // Its steps grow with the text's length: twice the text, at most about twice the steps.
    qint64 steps = 0;
    qint64 stepsOfTwice = 0;
    // The closing '!' keeps $ from matching after the run of a's. A backtracking matcher would
    // then try every way of splitting the run between the inner and the outer repeat.
    const QString text = QString(5000, QLatin1Char('a')) + QLatin1Char('!');
    // NoMatch, and not TooCostly, shows that the search came to an answer within the ordinary
    // limit.
    QCOMPARE(nested->search(text, RulesRegex::MaxSteps, &steps), RulesRegex::Result::NoMatch);
    QCOMPARE(nested->search(QString(5000, QLatin1Char('a')) + text, RulesRegex::MaxSteps,
                            &stepsOfTwice),
             RulesRegex::Result::NoMatch);
    // For the 5001 characters this allows 5001 to 250,050 steps. The lower bound makes sure the
    // counter really counts, without which the comparison with the doubled text would prove
    // little.
    QVERIFY2(steps >= text.size() && steps <= 50 * text.size(), qPrintable(QString::number(steps)));
    QVERIFY2(stepsOfTwice <= 2 * steps + 50,
             qPrintable(QStringLiteral("%1 steps, %2 for twice the text").arg(steps).arg(stepsOfTwice)));
    // A large pattern over a long text runs out of steps instead of running on (with a small
    // budget here, to keep the test quick).
    const auto large =
        RulesRegex::compile(QStringLiteral("(a|b|c|d)*x{100}(a|b|c|d)*z"), {}, &error, &at);
    QVERIFY2(large, qPrintable(error));
    const QString xs(4'000, QLatin1Char('x'));
    // The text has no z, so the pattern cannot match, and its many live alternatives use up the
    // budget before the end is reached. The result says so and does not pass for NoMatch.
    QCOMPARE(large->search(xs, 100'000, &steps), RulesRegex::Result::TooCostly);
    // The count may overshoot the budget somewhat before the search stops, but by less than the
    // budget itself.
    QVERIFY2(steps > 100'000 && steps < 200'000, qPrintable(QString::number(steps)));
    // With a z at the end and a larger budget the same pattern matches: the first group matches
    // nothing, the last 100 x's fill x{100}, and z follows. The earlier result was thus a matter
    // of cost alone.
    QCOMPARE(large->search(xs + QLatin1Char('z'), 100'000'000), RulesRegex::Result::Match);
}

void TestRules::shippedRulesLoad()
{
    // TOLLGATE_SOURCE_DIR has to be a string literal defined by the build, since it is joined with
    // the rest of the path at compile time.
    QFile file(QStringLiteral(TOLLGATE_SOURCE_DIR "/deploy/database.rules.json"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray source = file.readAll();
    // The program carries the file as it is in the repository.
    QCOMPARE(RuleSet::shippedText(), source);
    QString error;
    // The rules must also load with no administrators configured.
    QVERIFY2(RuleSet::load(source, QStringLiteral("shipped"), {}, &error), qPrintable(error));
    // Rendered, it is plain JSON (for the Firebase CLI) and loads the same way.
    const QByteArray rendered = RuleSet::render(source, QStringLiteral("shipped"),
                                                {QStringLiteral("Boss@Example.com")}, &error);
    QVERIFY2(!rendered.isEmpty(), qPrintable(error));
    QVERIFY(QJsonDocument::fromJson(rendered).isObject());
    // The word must be gone from the rendered text, being an addition of this rule engine that
    // other readers of the rules do not know.
    QVERIFY(!rendered.contains(RuleSet::AdministratorWord));
    QVERIFY(rendered.contains("auth.token.email.toLowerCase() === 'boss@example.com'"));
    QVERIFY2(RuleSet::load(rendered, QStringLiteral("rendered"), {}, &error), qPrintable(error));
}

// Provides main() with a QCoreApplication, so the tests need no display. The moc output is
// included after it because the Q_OBJECT class is declared in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestRules)
#include "tst_rules.moc"
