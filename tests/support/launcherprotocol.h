#pragma once

#include <QByteArray>
#include <QList>

// The line protocol between EmulatorProcess and tollgate-emulator-launcher. A message is one line
// of words separated by single spaces and ended by '\n'; every word is percent-encoded, so
// arguments, output and stdin data may hold any bytes.
//
// Client to launcher, in this order:
//   hello TOKEN          the secret the launcher printed; anything else closes the connection
//   files N              optional: the limit of open files for the emulator
//   start ARG...         starts the emulator with these arguments (once per connection)
//   stdin DATA | close-stdin | pause | resume | terminate | kill
// Launcher to client:
//   started PID          the emulator runs (PID is the launcher machine's process ID)
//   output DATA          a piece of the emulator's merged stdout and stderr
//   ok COMMAND | failed COMMAND   the answer to pause and resume
//   finished CODE normal|crashed  the emulator has ended; the launcher then closes the connection
//   error MESSAGE        the request was refused; the launcher closes the connection
// When the connection closes, the launcher stops the emulator.
namespace LauncherProtocol {

// Longer lines are refused: the largest legitimate one is stdin data for a single run.
constexpr qsizetype MaxLineLength = 4 * 1024 * 1024;

inline QByteArray line(const QList<QByteArray> &words)
{
    QByteArray out;
    for (const QByteArray &word : words) {
        if (!out.isEmpty())
            out += ' ';
        out += word.toPercentEncoding();
    }
    out += '\n';
    return out;
}

// The words of one line, without its '\n'.
inline QList<QByteArray> words(const QByteArray &line)
{
    QList<QByteArray> out = line.split(' ');
    for (QByteArray &word : out)
        word = QByteArray::fromPercentEncoding(word);
    return out;
}

} // namespace LauncherProtocol
