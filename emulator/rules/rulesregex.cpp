/*
 * Compiles a regular expression into a small instruction program and runs it over a text without
 * backtracking. compile() checks length and flags, then the compiler builds the program from
 * buffers whose Split and Jump targets count from the buffer's own start; append() shifts them
 * each time a buffer is joined to a larger one. Class instructions refer by index to character
 * sets kept in the RulesRegex. search() follows all live places in the program together, one
 * UTF-16 unit of text at a time, within a step budget. It answers only whether there is a match,
 * not where, so groups record nothing.
 */
#include "rulesregex.h"

#include <optional>

namespace {

// Maps one unit to one unit, so ignoring case does not change how many characters a match
// consumes.
char16_t folded(char16_t c)
{
    return QChar(c).toCaseFolded().unicode();
}

} // namespace

// Recursive descent over the pattern, emitting code as it goes; quantified pieces are parsed
// once into a buffer and copied as often as the quantifier asks.
class RulesRegexCompiler final {
public:
    using Program = std::vector<RulesRegex::Instruction>;
    using Op = RulesRegex::Instruction::Op;

    // Holds the pattern by reference and the target by plain pointer; both must outlive the
    // compiler.
    RulesRegexCompiler(const QString &pattern, RulesRegex *target)
        : m_pattern(pattern)
        , m_target(target)
    {
    }

    bool run(QString *error, qsizetype *position)
    {
        Program code;
        if (!alternation(&code, 0))
            return fail(error, position);
        // sequence() stops at a ")" without taking it. Inside a group atom() takes it; one left
        // over at the top level has no opening partner.
        if (m_at != m_pattern.size()) {
            m_error = m_pattern.at(m_at) == QLatin1Char(')')
                          ? QStringLiteral("unmatched )")
                          : QStringLiteral("unexpected character");
            return fail(error, position);
        }
        // The final Match counts against the limit as well: code of exactly MaxInstructions passes
        // tooLarge() but is refused here.
        code.push_back({Op::Match});
        if (qsizetype(code.size()) > RulesRegex::MaxInstructions) {
            m_error = QStringLiteral("the expression is too large once its repeats are expanded");
            return fail(error, position);
        }
        m_target->m_program = std::move(code);
        return true;
    }

private:
    // The cursor doubles as the error position, which is why some callers move m_at back to an
    // opening character before they return false.
    bool fail(QString *error, qsizetype *position)
    {
        *error = m_error;
        *position = m_at;
        return false;
    }
    bool atEnd() const { return m_at >= m_pattern.size(); }
    // Gives 0 at the end, which equals no syntax character, so callers can compare without testing
    // atEnd() first.
    char16_t peek() const { return atEnd() ? 0 : m_pattern.at(m_at).unicode(); }

    // Copies code to the end of another buffer and makes its targets fit the new place: a Split to
    // 1 and 3, appended to a buffer of 4 instructions, goes to 5 and 7. Targets must therefore be
    // relative to the start of code when this is called.
    static void append(Program *to, const Program &code)
    {
        const int base = int(to->size());
        for (RulesRegex::Instruction i : code) {
            if (i.op == Op::Split || i.op == Op::Jump) {
                i.x += base;
                i.y += base;
            }
            to->push_back(i);
        }
    }
    bool tooLarge(const Program &code)
    {
        if (qsizetype(code.size()) <= RulesRegex::MaxInstructions)
            return false;
        m_error = QStringLiteral("the expression is too large once its repeats are expanded");
        return true;
    }

    // Parses alternatives up to a ")" or the end. depth counts the open groups, so 50 nested
    // groups are accepted and the 51st is refused; further alternatives recurse at the same depth.
    bool alternation(Program *out, int depth)
    {
        if (depth > 50) {
            m_error = QStringLiteral("groups nested too deeply");
            return false;
        }
        Program first;
        if (!sequence(&first, depth))
            return false;
        if (peek() != u'|') {
            append(out, first);
            return true;
        }
        ++m_at;
        Program rest;
        if (!alternation(&rest, depth))
            return false;
        // split L1, L2; L1: first; jmp end; L2: rest; end:
        Program code;
        // For a|b, both sizes are 1: the split at 0 goes to 1 and 3, a is at 1, the jump at 2 goes
        // to 4, and b is at 3. Target 4 is just past this code, where whatever is appended next
        // will stand.
        code.push_back({Op::Split, 0, 1, int(first.size()) + 2});
        append(&code, first);
        code.push_back({Op::Jump, 0, int(first.size() + rest.size()) + 2});
        append(&code, rest);
        if (tooLarge(code))
            return false;
        append(out, code);
        return true;
    }

    bool sequence(Program *out, int depth)
    {
        while (!atEnd() && peek() != u'|' && peek() != u')') {
            Program atom;
            if (!this->atom(&atom, depth))
                return false;
            if (!quantified(&atom))
                return false;
            append(out, atom);
            // Checked after each atom, so a long run of repeats stops early instead of growing
            // until the pattern ends.
            if (tooLarge(*out))
                return false;
        }
        return true;
    }

    // Reads a decimal repeat count, or nothing when there is no digit. Values over 1000 are held
    // at 1001, so a long row of digits cannot overflow and quantified() still sees that the count
    // is too big.
    std::optional<int> number()
    {
        const qsizetype start = m_at;
        qint64 n = 0;
        while (!atEnd() && peek() >= u'0' && peek() <= u'9') {
            n = n * 10 + (peek() - u'0');
            if (n > 1000)
                n = 1001;
            ++m_at;
        }
        if (m_at == start)
            return std::nullopt;
        return int(n);
    }

    // Replaces the atom's code by its repeated form, or leaves it alone when no quantifier
    // follows. The result is min plain copies, followed by a loop when there is no upper bound or
    // by max - min optional copies. "{3}" gives min and max 3, "{3,}" gives 3 and -1.
    bool quantified(Program *atom)
    {
        int min = 1;
        int max = 1; // -1: no upper bound
        const char16_t q = peek();
        if (q == u'*' || q == u'+' || q == u'?') {
            ++m_at;
            min = q == u'+' ? 1 : 0;
            max = q == u'?' ? 1 : -1;
        } else if (q == u'{') {
            const qsizetype start = m_at;
            ++m_at;
            const std::optional<int> low = number();
            std::optional<int> high = low;
            if (low && peek() == u',') {
                ++m_at;
                high = number();
                if (!high)
                    high = -1;
            }
            if (!low || peek() != u'}') {
                m_at = start;
                m_error = QStringLiteral("malformed {n,m} repeat");
                return false;
            }
            ++m_at;
            min = *low;
            max = *high;
            // The order test applies only with an upper bound, since the -1 of "{3,}" is below min
            // by design.
            if (min > 1000 || max > 1000 || (max >= 0 && max < min)) {
                m_at = start;
                m_error = QStringLiteral("bad repeat count (at most 1000, and min <= max)");
                return false;
            }
        } else {
            return true;
        }
        // Greedy and lazy forms differ only in which match they prefer, and search() reports just
        // that one exists.
        if (peek() == u'?')
            ++m_at; // lazy: the same matches
        // A second quantifier, as in "a**" or "a+{2}", is an error. A group is needed to repeat a
        // repeat.
        if (peek() == u'*' || peek() == u'+' || peek() == u'?' || peek() == u'{') {
            m_error = QStringLiteral("nothing to repeat");
            return false;
        }
        const Program body = *atom;
        // Estimated before copying, so that nested repeats such as (a{1000}){1000} are refused
        // without first building the code. With max at -1, qMax picks min.
        if (qint64(body.size()) * qMax(min, max) > RulesRegex::MaxInstructions) {
            m_error = QStringLiteral("the expression is too large once its repeats are expanded");
            return false;
        }
        Program code;
        for (int i = 0; i < min; ++i)
            append(&code, body);
        if (max < 0) {
            // L: split body, end; body; jmp L; end:
            const int l = int(code.size());
            Program loop;
            // For a+, code already holds a at 0, so l is 1. Once appended, the split is at 1 with
            // targets 2 and 4, the body at 2, and the jump at 3 goes back to 1.
            loop.push_back({Op::Split, 0, 1, int(body.size()) + 2});
            append(&loop, body);
            loop.push_back({Op::Jump, 0, 0, 0});
            Program shifted;
            append(&shifted, loop);
            append(&code, shifted);
            code[size_t(l + int(body.size()) + 1)].x = l;
            code[size_t(l + int(body.size()) + 1)].y = l;
        } else {
            // Each optional copy has its own split that skips just that copy. For a{1,3}: a at 0,
            // split at 1 to 2 or 3, a at 2, split at 3 to 4 or 5, a at 4.
            for (int i = min; i < max; ++i) {
                code.push_back(
                    {Op::Split, 0, int(code.size()) + 1, int(code.size() + body.size()) + 1});
                append(&code, body);
            }
        }
        if (tooLarge(code))
            return false;
        *atom = std::move(code);
        return true;
    }

    // Expects the letter in lower case; callers deal with the negated capitals themselves. The
    // sets for digits and word characters are ASCII only. Returns false, with cls untouched, when
    // e names no class.
    bool escapeClass(char16_t e, RulesRegex::CharClass *cls)
    {
        auto add = [&](char16_t a, char16_t b) { cls->ranges.push_back({a, b}); };
        switch (e) {
        case u'd':
            add(u'0', u'9');
            return true;
        case u'w':
            add(u'0', u'9');
            add(u'A', u'Z');
            add(u'a', u'z');
            add(u'_', u'_');
            return true;
        case u's':
            for (char16_t c : {u' ', u'\t', u'\n', u'\r', u'\f', u'\v'})
                add(c, c);
            return true;
        default:
            return false;
        }
    }

    // The returned index goes into the instruction. Copies made for a repeat carry the same index,
    // so they share one set.
    int addClass(RulesRegex::CharClass cls)
    {
        m_target->m_classes.push_back(std::move(cls));
        return int(m_target->m_classes.size()) - 1;
    }

    // Letters and digits without a meaning here are refused rather than taken literally, so "\b"
    // and "\1" are errors, while punctuation such as "\." or "\/" stands for itself.
    std::optional<char16_t> escapedChar(char16_t e)
    {
        switch (e) {
        case u'n':
            return u'\n';
        case u't':
            return u'\t';
        case u'r':
            return u'\r';
        case u'f':
            return u'\f';
        case u'v':
            return u'\v';
        default:
            break;
        }
        if ((e >= u'a' && e <= u'z') || (e >= u'A' && e <= u'Z') || (e >= u'0' && e <= u'9'))
            return std::nullopt;
        return e;
    }

    bool bracket(Program *out)
    {
        const qsizetype start = m_at;
        ++m_at; // [
        RulesRegex::CharClass cls;
        if (peek() == u'^') {
            cls.negated = true;
            ++m_at;
        }
        bool first = true;
        // A "]" right after "[" or "[^" is an ordinary member, so "[]a]" is the set of "]" and
        // "a".
        while (!atEnd() && (peek() != u']' || first)) {
            first = false;
            char16_t low = peek();
            ++m_at;
            if (low == u'\\') {
                if (atEnd())
                    break;
                const char16_t e = peek();
                ++m_at;
                RulesRegex::CharClass sub;
                // A class escape adds its ranges to the set and cannot begin a range. The capitals
                // are refused because negation applies to the set as a whole and cannot be given
                // to one part of it.
                if (escapeClass(QChar(e).toLower().unicode(), &sub)) {
                    if (QChar(e).isUpper()) {
                        m_error = QStringLiteral("\\D, \\W and \\S cannot be used in [...]");
                        return false;
                    }
                    cls.ranges.insert(cls.ranges.end(), sub.ranges.begin(), sub.ranges.end());
                    continue;
                }
                const std::optional<char16_t> c = escapedChar(e);
                if (!c) {
                    m_error = QStringLiteral("unknown escape");
                    return false;
                }
                low = *c;
            }
            char16_t high = low;
            // A "-" just before the closing bracket is not a range: "[a-]" holds "a" and "-".
            // Otherwise the character after it is the upper end, possibly an escaped single
            // character; "[a-\d]" fails as a bad range end.
            if (peek() == u'-' && m_at + 1 < m_pattern.size() &&
                m_pattern.at(m_at + 1) != QLatin1Char(']')) {
                ++m_at;
                high = peek();
                ++m_at;
                if (high == u'\\') {
                    const std::optional<char16_t> c = atEnd() ? std::nullopt : escapedChar(peek());
                    if (!c) {
                        m_error = QStringLiteral("bad range end");
                        return false;
                    }
                    ++m_at;
                    high = *c;
                }
                if (high < low) {
                    m_error = QStringLiteral("range out of order");
                    return false;
                }
            }
            cls.ranges.push_back({low, high});
        }
        // Also reached when the pattern ends in a backslash inside the brackets. The error points
        // at the opening bracket.
        if (atEnd()) {
            m_at = start;
            m_error = QStringLiteral("unterminated [");
            return false;
        }
        ++m_at; // ]
        out->push_back({Op::Class, 0, 0, 0, addClass(std::move(cls))});
        return true;
    }

    // Parses one unit that a quantifier may follow and writes its code to out, which the caller
    // passes in empty so that quantified() repeats this unit alone.
    bool atom(Program *out, int depth)
    {
        const char16_t c = peek();
        switch (c) {
        case u'(': {
            const qsizetype start = m_at;
            ++m_at;
            if (peek() == u'?') {
                if (m_at + 1 < m_pattern.size() && m_pattern.at(m_at + 1) == QLatin1Char(':')) {
                    m_at += 2;
                } else {
                    m_error = QStringLiteral("only (?: ) groups are supported");
                    return false;
                }
            }
            // A group adds no instructions of its own; it only makes its contents one atom, so
            // "(x)" and "(?:x)" compile alike.
            if (!alternation(out, depth + 1))
                return false;
            if (peek() != u')') {
                m_at = start;
                m_error = QStringLiteral("unterminated (");
                return false;
            }
            ++m_at;
            return true;
        }
        case u'[':
            return bracket(out);
        case u'.':
            ++m_at;
            out->push_back({Op::Any});
            return true;
        case u'^':
            ++m_at;
            out->push_back({Op::Start});
            return true;
        case u'$':
            ++m_at;
            out->push_back({Op::End});
            return true;
        case u'*':
        case u'+':
        case u'?':
        case u'{':
            m_error = QStringLiteral("nothing to repeat");
            return false;
        case u'\\': {
            ++m_at;
            if (atEnd()) {
                m_error = QStringLiteral("trailing \\");
                return false;
            }
            const char16_t e = peek();
            ++m_at;
            RulesRegex::CharClass cls;
            // The lower-case letter selects the set and a capital turns it round: "\D" becomes the
            // digits with negated set.
            if (escapeClass(QChar(e).toLower().unicode(), &cls)) {
                cls.negated = QChar(e).isUpper();
                out->push_back({Op::Class, 0, 0, 0, addClass(std::move(cls))});
                return true;
            }
            const std::optional<char16_t> literal = escapedChar(e);
            if (!literal) {
                // Moves back onto the unknown character, so the error position names it and not
                // what follows.
                --m_at;
                m_error = QStringLiteral("unknown escape");
                return false;
            }
            out->push_back({Op::Char, *literal});
            return true;
        }
        default:
            ++m_at;
            out->push_back({Op::Char, c});
            return true;
        }
    }

    const QString &m_pattern;
    RulesRegex *m_target;
    qsizetype m_at = 0;
    QString m_error;
};

// Returns nullptr with error and errorPosition set on failure. Position 0 stands for trouble with
// the length or the flags; pattern errors give a 0-based offset into pattern. The only flag is
// "i", and repeating it is harmless.
std::shared_ptr<const RulesRegex> RulesRegex::compile(const QString &pattern, const QString &flags,
                                                      QString *error, qsizetype *errorPosition)
{
    *errorPosition = 0;
    if (pattern.size() > MaxPatternLength) {
        *error = QStringLiteral("the regular expression is longer than %1 characters")
                     .arg(MaxPatternLength);
        return nullptr;
    }
    auto regex = std::make_shared<RulesRegex>();
    for (QChar f : flags) {
        if (f != QLatin1Char('i')) {
            *error = QStringLiteral("unknown regular expression flag '%1'").arg(f);
            return nullptr;
        }
        regex->m_ignoreCase = true;
    }
    // The program is stored in regex only when run() succeeds; after a failure the half-filled
    // object is dropped here.
    RulesRegexCompiler compiler(pattern, regex.get());
    if (!compiler.run(error, errorPosition))
        return nullptr;
    return regex;
}

bool RulesRegex::matchesChar(char16_t expected, char16_t c) const
{
    return expected == c || (m_ignoreCase && folded(expected) == folded(c));
}

bool RulesRegex::matchesClass(const CharClass &cls, char16_t c) const
{
    auto inRanges = [&](char16_t v) {
        for (const Range &r : cls.ranges) {
            if (v >= r.first && v <= r.last)
                return true;
        }
        return false;
    };
    bool in = inRanges(c);
    // Tries both cases of c because a range cannot be folded as a whole.
    if (!in && m_ignoreCase) {
        const QChar q(c);
        in = inRanges(q.toLower().unicode()) || inRanges(q.toUpper().unicode());
    }
    // Negation comes last, after case has been considered: with "i", [^a] refuses "A", since its
    // lower case is in the range.
    return in != cls.negated;
}

// Looks for a match anywhere in text. Work is bounded by program size times text length, and by
// maxSteps, which is compared between passes and so may be overrun by part of one. A match found
// during a pass counts even if it went over. stepsTaken may be null.
RulesRegex::Result RulesRegex::search(const QString &text, qint64 maxSteps,
                                      qint64 *stepsTaken) const
{
    // Pike's simulation: the set of live threads advances one character at a time; a
    // thread is only ever added once per position.
    const int size = int(m_program.size());
    std::vector<int> current;
    std::vector<int> next;
    // Holds the last position at which each instruction was added. Comparing with the current
    // position replaces clearing the array for every character; -1 is no position.
    std::vector<qsizetype> seen(size_t(size), -1);
    current.reserve(size_t(size));
    next.reserve(size_t(size));
    std::vector<int> stack;
    qint64 steps = 0;
    // Writes the count from its destructor, so each return below reports it without code of its
    // own. It holds steps by reference to get the final value.
    struct StepReport {
        const qint64 &steps;
        qint64 *out;
        ~StepReport()
        {
            if (out)
                *out = steps;
        }
    } report{steps, stepsTaken};
    const qsizetype n = text.size();

    // Follows jumps, splits and assertions from pc at position i; returns true on Match.
    auto add = [&](std::vector<int> &list, int pc, qsizetype i) {
        stack.clear();
        stack.push_back(pc);
        while (!stack.empty()) {
            const int p = stack.back();
            stack.pop_back();
            // Also what ends a loop whose body can match nothing: in (a*)* the jump leads back to
            // a split already seen at this position, and is dropped.
            if (seen[size_t(p)] == i)
                continue;
            seen[size_t(p)] = i;
            ++steps;
            const Instruction &ins = m_program[size_t(p)];
            switch (ins.op) {
            case Instruction::Op::Jump:
                stack.push_back(ins.x);
                break;
            case Instruction::Op::Split:
                stack.push_back(ins.y);
                stack.push_back(ins.x);
                break;
            case Instruction::Op::Start:
                // "^" and "$" hold only at the very start and end of the text, not around line
                // breaks. A thread that fails the test ends here.
                if (i == 0)
                    stack.push_back(p + 1);
                break;
            case Instruction::Op::End:
                if (i == n)
                    stack.push_back(p + 1);
                break;
            case Instruction::Op::Match:
                return true;
            // Char, Any and Class need a character, so they wait in the list for the main loop.
            default:
                list.push_back(p);
                break;
            }
        }
        return false;
    };

    // Runs once more at i == n, where no character is left, so that "$" and patterns matching the
    // empty string can succeed at the end. An empty text gets this one round.
    for (qsizetype i = 0; i <= n; ++i) {
        // A new thread at every position: the pattern may match anywhere in the text.
        if (add(current, 0, i))
            return Result::Match;
        if (steps > maxSteps)
            return Result::TooCostly;
        if (i == n)
            break;
        const char16_t c = text.at(i).unicode();
        next.clear();
        // For "ab" on "xab": at 0 the thread on a fails on x; at 1 it passes and puts b into next;
        // at 2 b passes, and adding the instruction after it reaches Match.
        for (int p : current) {
            const Instruction &ins = m_program[size_t(p)];
            bool ok = false;
            switch (ins.op) {
            case Instruction::Op::Char:
                ok = matchesChar(ins.c, c);
                break;
            case Instruction::Op::Any:
                ok = c != u'\n' && c != u'\r';
                break;
            case Instruction::Op::Class:
                ok = matchesClass(m_classes[size_t(ins.classIndex)], c);
                break;
            default:
                break;
            }
            ++steps;
            // Added for position i + 1, the same stamp the next round uses for its new thread, so
            // the two cannot put an instruction in the list twice.
            if (ok && add(next, p + 1, i + 1))
                return Result::Match;
        }
        if (steps > maxSteps)
            return Result::TooCostly;
        std::swap(current, next);
    }
    return Result::NoMatch;
}
