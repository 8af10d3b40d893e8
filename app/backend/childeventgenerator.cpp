#include "childeventgenerator.h"

#include "jsonscan.h"
#include "jsontree.h"
#include "keyorder.h"

#include <algorithm>
#include <map>

namespace {

struct Write {
    QStringList path; // relative to the listened location
    QJsonValue value; // normalized
    // A put of the location itself may come as its children instead of value.
    const ChildEntries *children = nullptr;
};

// The net change to each child over one operation. A patch that touches a child several times
// ("a/x" and "a/y") records several changes that fold into one.
class ChangeAccumulator final {
public:
    struct Change {
        ChildEvent::Type type;
        QJsonValue newValue; // added and changed
        QJsonValue oldValue; // removed and changed
    };
    using Changes = std::map<QString, Change, KeyOrder::Less>;

    void record(const QString &key, ChildEvent::Type type, const QJsonValue &newValue,
                const QJsonValue &oldValue)
    {
        const auto [it, inserted] = m_changes.try_emplace(key, Change{type, newValue, oldValue});
        if (inserted)
            return;
        Change &earlier = it->second;
        using T = ChildEvent::Type;
        if (earlier.type == T::ChildAdded && type == T::ChildRemoved) {
            m_changes.erase(it);
            return;
        }
        if (earlier.type == T::ChildRemoved && type == T::ChildAdded) {
            earlier = {T::ChildChanged, newValue, earlier.oldValue};
        } else if (earlier.type == T::ChildChanged && type == T::ChildRemoved) {
            earlier = {T::ChildRemoved, QJsonValue(), earlier.oldValue};
        } else if (earlier.type == T::ChildAdded && type == T::ChildChanged) {
            earlier.newValue = newValue;
        } else if (earlier.type == T::ChildChanged && type == T::ChildChanged) {
            earlier.newValue = newValue;
        } else {
            // Any other pair means a write was judged against a stale cache.
            Q_ASSERT_X(false, "ChangeAccumulator", "changes to one child do not follow on");
            earlier = {type, newValue, oldValue};
        }
        // A child written away and back within one operation has not changed at all.
        if (earlier.type == T::ChildChanged && earlier.newValue == earlier.oldValue)
            m_changes.erase(it);
    }

    bool isEmpty() const { return m_changes.empty(); }
    const Changes &changes() const { return m_changes; }

private:
    Changes m_changes;
};

// Whether two children's JSON texts hold the same value. Texts from one writer are equal
// exactly when their values are; text from elsewhere may differ in white space or number form.
bool sameValue(const QByteArray &a, const QByteArray &b)
{
    return a == b || JsonScan::parse(a) == JsonScan::parse(b);
}

void overwriteAll(ChildCache &cache, const Write &write, ChangeAccumulator &changes)
{
    ChildEntries newChildren;
    if (write.children)
        newChildren = *write.children;
    else if (write.value.isObject())
        newChildren = ChildCache::entriesOf(write.value.toObject());
    // Both lists are in key order, so a single walk through both pairs them up; a fresh
    // snapshot of a large location after a reconnect costs one pass and no parsing of
    // unchanged children.
    const ChildEntries &oldChildren = cache.children();
    auto oldIt = oldChildren.begin();
    auto newIt = newChildren.begin();
    while (oldIt != oldChildren.end() || newIt != newChildren.end()) {
        const int order = oldIt == oldChildren.end()   ? 1
                          : newIt == newChildren.end() ? -1
                                                       : KeyOrder::compare(oldIt->key, newIt->key);
        if (order < 0) {
            changes.record(oldIt->key, ChildEvent::ChildRemoved, QJsonValue(),
                           JsonScan::parse(oldIt->json));
            ++oldIt;
        } else if (order > 0) {
            changes.record(newIt->key, ChildEvent::ChildAdded, JsonScan::parse(newIt->json),
                           QJsonValue());
            ++newIt;
        } else {
            if (!sameValue(oldIt->json, newIt->json)) {
                changes.record(newIt->key, ChildEvent::ChildChanged, JsonScan::parse(newIt->json),
                               JsonScan::parse(oldIt->json));
            }
            ++oldIt;
            ++newIt;
        }
    }
    if (newChildren.empty() && !write.value.isObject())
        cache.replace(write.value);
    else
        cache.replaceChildren(std::move(newChildren));
}

void overwriteChild(ChildCache &cache, const QStringList &path, const QJsonValue &value,
                    ChangeAccumulator &changes)
{
    const QString &key = path.first();
    const QJsonValue oldChild = cache.child(key);
    QJsonValue newChild = value;
    if (path.size() > 1) {
        const QStringList rest = path.sliced(1);
        // Also covers deleting below a leaf, which leaves the leaf as it is.
        if (JsonTree::valueAt(oldChild, rest) == value)
            return;
        newChild = JsonTree::setAt(oldChild, rest, value);
    }
    if (newChild == oldChild)
        return;
    if (newChild.isNull())
        changes.record(key, ChildEvent::ChildRemoved, QJsonValue(), oldChild);
    else if (oldChild.isNull())
        changes.record(key, ChildEvent::ChildAdded, newChild, QJsonValue());
    else
        changes.record(key, ChildEvent::ChildChanged, newChild, oldChild);
    cache.setChild(key, newChild);
}

QList<ChildEvent> run(ChildCache &cache, const QList<Write> &writes,
                      ChildEventGenerator::ValueData valueData)
{
    const bool wasComplete = cache.isComplete();
    const QJsonValue oldLeaf =
        cache.hasChildren() ? QJsonValue(QJsonValue::Undefined) : cache.leaf();

    ChangeAccumulator changes;
    for (const Write &write : writes) {
        if (write.path.isEmpty())
            overwriteAll(cache, write, changes);
        else if (cache.isComplete())
            overwriteChild(cache, write.path, write.value, changes);
    }

    QList<ChildEvent> events;
    if (!cache.isComplete())
        return events;
    events.reserve(qsizetype(changes.changes().size()) + 1);
    // No child_moved: a child moves only when its place depends on its value (priorities or
    // queries ordered by value). In key order it stays where it is.
    for (const ChildEvent::Type type :
         {ChildEvent::ChildRemoved, ChildEvent::ChildAdded, ChildEvent::ChildChanged}) {
        for (const auto &[key, change] : changes.changes()) {
            if (change.type != type)
                continue;
            if (type == ChildEvent::ChildRemoved)
                events.append({type, key, change.oldValue, std::nullopt});
            else
                events.append({type, key, change.newValue, cache.previousKey(key)});
        }
    }
    const bool leafChanged = !cache.hasChildren() && cache.leaf() != oldLeaf;
    if (!wasComplete || !changes.isEmpty() || leafChanged) {
        const QJsonValue whole = valueData == ChildEventGenerator::ValueData::Include
                                     ? cache.value()
                                     : QJsonValue(QJsonValue::Undefined);
        events.append({ChildEvent::Value, QString(), whole, std::nullopt});
    }
    return events;
}

enum class Stored { No, Yes }; // whether values are in stored form already

QList<ChildEvent> runPatch(ChildCache &cache, const QStringList &path, const QJsonObject &children,
                           ChildEventGenerator::ValueData valueData, Stored stored)
{
    QList<Write> writes;
    writes.reserve(children.size());
    for (auto it = children.constBegin(); it != children.constEnd(); ++it) {
        writes.append({path + it.key().split(QLatin1Char('/'), Qt::SkipEmptyParts),
                       stored == Stored::Yes ? it.value() : JsonTree::normalized(it.value())});
    }
    // A path sorts before every path below it, so "a" is written before "a/b" whatever order
    // the members came in.
    std::stable_sort(writes.begin(), writes.end(),
                     [](const Write &a, const Write &b) { return a.path < b.path; });
    return run(cache, writes, valueData);
}

} // namespace

QList<ChildEvent> ChildEventGenerator::put(ChildCache &cache, const QStringList &path,
                                           const QJsonValue &data, ValueData valueData)
{
    return run(cache, {Write{path, JsonTree::normalized(data)}}, valueData);
}

QList<ChildEvent> ChildEventGenerator::patch(ChildCache &cache, const QStringList &path,
                                             const QJsonObject &children, ValueData valueData)
{
    return runPatch(cache, path, children, valueData, Stored::No);
}

QList<ChildEvent> ChildEventGenerator::apply(ChildCache &cache, const StreamMessage &message,
                                             ValueData valueData)
{
    // A message's data is in stored form already (StreamMessage::parse).
    switch (message.kind) {
    case StreamMessage::Kind::Put:
        return run(
            cache,
            {Write{message.path, message.data, message.children ? &*message.children : nullptr}},
            valueData);
    case StreamMessage::Kind::Patch:
        return runPatch(cache, message.path, message.data.toObject(), valueData, Stored::Yes);
    default:
        return {};
    }
}
