#pragma once

#include <QString>
#include <memory>
#include <vector>

// The regular expressions of the rules language (/pattern/flags in matches()), run as a
// Thompson automaton: time grows with the text's length times the pattern's size and never
// with backtracking, so no pattern can make the emulator hang. A match that would take more
// than a fixed number of steps is given up and counts as an error (the rule is false).
// Supported: literals, ., [...] and [^...] with ranges, \d \D \w \W \s \S and escaped
// characters, groups ( ) and (?: ), |, the quantifiers * + ? {n} {n,} {n,m} (also lazy, which
// does not change whether there is a match), ^ and $; the flag i.
class RulesRegex final {
public:
    enum class Result { NoMatch, Match, TooCostly };

    static constexpr qsizetype MaxPatternLength = 1000;
    static constexpr qsizetype MaxInstructions = 20000;
    static constexpr qint64 MaxSteps = 5'000'000;

    // Returns nullptr and sets error (with a 0-based position in pattern) when it cannot be used.
    static std::shared_ptr<const RulesRegex> compile(const QString &pattern, const QString &flags,
                                                     QString *error, qsizetype *errorPosition);

    // stepsTaken, when given, receives the steps the search took, however it ended.
    Result search(const QString &text, qint64 maxSteps = MaxSteps,
                  qint64 *stepsTaken = nullptr) const;

    struct Range {
        char16_t first;
        char16_t last;
    };
    struct Instruction {
        enum class Op { Char, Any, Class, Split, Jump, Start, End, Match } op;
        char16_t c = 0;
        int x = 0;
        int y = 0;
        int classIndex = -1;
    };
    struct CharClass {
        std::vector<Range> ranges;
        bool negated = false;
    };

private:
    bool matchesClass(const CharClass &cls, char16_t c) const;
    bool matchesChar(char16_t expected, char16_t c) const;

    std::vector<Instruction> m_program;
    std::vector<CharClass> m_classes;
    bool m_ignoreCase = false;
    friend class RulesRegexCompiler;
};
