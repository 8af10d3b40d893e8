#pragma once

#include <QList>
#include <QObject>
#include <QProcess>
#include <QRegularExpression>
#include <QString>

#include <chrono>
#include <optional>

// One tollgate program run by the test, with its window's trace turned on. Its output is read
// as it comes: the trace lines (category tollgate.trace, each stamped by the program with the
// system's monotonic clock) are kept in order for the test to wait on, and everything else is
// kept for the failure report. A sanitizer report or an early end counts as a failure of the
// program, and every wait ends at once then.
class AppProcess final : public QObject {
    Q_OBJECT

public:
    struct Line {
        double at = 0; // when the program wrote it: seconds on the monotonic clock
        QString text;  // the trace line without its stamp and category
    };

    explicit AppProcess(const QString &name, QObject *parent = nullptr);
    ~AppProcess() override;

    // The environment must carry the display; the trace and its stamps are turned on here.
    bool start(const QString &program, QProcessEnvironment environment,
               const QStringList &arguments = {});
    void stop();

    QString name() const { return m_name; }
    // The index the next trace line will have: take it before an action, then wait for what
    // the action brings from there on.
    qsizetype mark() const { return m_trace.size(); }

    // The first trace line from index `from` on that matches pattern as a whole, waiting for it
    // up to timeout. Empty when none comes in time or the program fails; then lastError() says
    // which, with the trace lines that did come.
    std::optional<Line> waitFor(const QString &pattern, qsizetype from,
                                std::chrono::milliseconds timeout);
    // The latest trace line that matches pattern as a whole, without waiting.
    std::optional<Line> latest(const QString &pattern) const;

    QString failure() const { return m_failure; } // empty while all is well
    QString lastError() const { return m_lastError; }
    QByteArray output() const { return m_output; }

Q_SIGNALS:
    void lineArrived();

private:
    void readOutput();
    void takeLine(const QByteArray &line);
    QString recentTrace(qsizetype from) const;

    QString m_name;
    QProcess m_process;
    QByteArray m_output;
    QByteArray m_partial; // the start of a line whose end has not come yet
    QList<Line> m_trace;
    QString m_failure;
    QString m_lastError;
    bool m_stopping = false;
};
