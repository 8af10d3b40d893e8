#pragma once

#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QSet>
#include <QStringList>
#include <functional>

// The two trees a rule sees: the database as it is (root, data) and as it would be after a
// write (newData). The first is read on demand and remembered; the second is the first with
// the write's values laid over it. Every location of the database that was consulted is
// noted, so a decision can be taken again when the data it rested on changes.
class RulesSnapshots final {
public:
    // What is stored at one location: nothing, a scalar, or an object.
    struct Probe {
        bool exists = false;
        bool leaf = false;
        QJsonValue scalar; // when leaf
    };
    struct Reader {
        std::function<Probe(const QStringList &path)> probe;
        std::function<QJsonValue(const QStringList &path)> read; // the whole value; null if none
    };
    struct Write {
        QStringList path;
        QJsonValue value; // normalized; null deletes
    };

    RulesSnapshots(Reader reader, const QList<Write> &writes = {});
    // Over a tree held in memory (for tests and small uses).
    static Reader memoryReader(const QJsonValue &tree);

    Probe probe(bool after, const QStringList &path);
    QJsonValue value(bool after, const QStringList &path);

    // Locations of the current tree that were consulted (for a read: with writes, none).
    const QList<QStringList> &consulted() const { return m_consulted; }

private:
    // Up to this many writes are searched one by one; more are looked up in hashes.
    static constexpr qsizetype LinearSearchLimit = 8;

    const Write *covering(const QStringList &path) const;
    // Whether writes lie strictly below path; filled is whether one of them stores a value.
    bool writesBelow(const QStringList &path, bool *filled = nullptr) const;
    QJsonValue overlaid(const QStringList &path);
    void note(const QStringList &path);

    Reader m_reader;
    QList<Write> m_writes;
    // For many writes: where each is, and the strict ancestors of written paths with whether
    // a write below puts a value there (so the ancestor exists afterwards).
    QHash<QStringList, qsizetype> m_writeAt;
    QHash<QStringList, bool> m_writeAncestors;
    QHash<QStringList, Probe> m_probes;
    QHash<QStringList, QJsonValue> m_values;
    QList<QStringList> m_consulted;
    QSet<QStringList> m_consultedSet;
};
