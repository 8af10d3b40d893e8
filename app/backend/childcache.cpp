#include "childcache.h"

#include <algorithm>

namespace {

bool readsAsInteger(const QString &key)
{
    return KeyOrder::integerValue(key).has_value();
}

} // namespace

QJsonValue ChildCache::child(const QString &key) const
{
    const QJsonValue value = m_children.value(key);
    return value.isUndefined() ? QJsonValue() : value;
}

qsizetype ChildCache::lowerBound(const QString &key) const
{
    qsizetype low = 0;
    qsizetype high = m_children.size();
    while (low < high) {
        const qsizetype middle = low + (high - low) / 2;
        if ((m_children.constBegin() + middle).key() < key)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

std::optional<QString> ChildCache::previousKey(const QString &key) const
{
    if (readsAsInteger(key)) {
        const auto it =
            std::lower_bound(m_integerKeys.begin(), m_integerKeys.end(), key, KeyOrder::Less());
        if (it == m_integerKeys.begin())
            return std::nullopt;
        return *std::prev(it);
    }
    // Other keys follow all integer keys; among themselves they are in the object's order.
    for (qsizetype i = lowerBound(key); i > 0; --i) {
        QString before = (m_children.constBegin() + (i - 1)).key();
        if (m_integerKeys.isEmpty() || !readsAsInteger(before))
            return before;
    }
    if (m_integerKeys.isEmpty())
        return std::nullopt;
    return m_integerKeys.last();
}

QJsonValue ChildCache::value() const
{
    if (m_children.isEmpty())
        return m_leaf;
    return m_children;
}

void ChildCache::replace(const QJsonValue &value)
{
    m_complete = true;
    m_leaf = QJsonValue();
    m_children = QJsonObject();
    m_integerKeys.clear();
    if (!value.isObject()) {
        m_leaf = value.isUndefined() ? QJsonValue() : value;
        return;
    }
    m_children = value.toObject();
    // Integer keys start with a digit or a minus sign, so only those two runs of the object
    // need looking at. (Most keys of this app start with a digit, so this usually reads every
    // key once; building any other structure would cost more.)
    for (const auto &[from, to] : {std::pair{"-", "."}, std::pair{"0", ":"}}) {
        const qsizetype end = lowerBound(QLatin1String(to));
        for (qsizetype i = lowerBound(QLatin1String(from)); i < end; ++i) {
            QString key = (m_children.constBegin() + i).key();
            if (readsAsInteger(key))
                m_integerKeys.append(std::move(key));
        }
    }
    std::sort(m_integerKeys.begin(), m_integerKeys.end(), KeyOrder::Less());
}

void ChildCache::setChild(const QString &key, const QJsonValue &value)
{
    const bool integer = readsAsInteger(key);
    const auto integerPosition = [&] {
        return std::lower_bound(m_integerKeys.begin(), m_integerKeys.end(), key, KeyOrder::Less());
    };
    if (value.isNull() || value.isUndefined()) {
        if (m_children.contains(key)) {
            m_children.remove(key);
            if (integer)
                m_integerKeys.erase(integerPosition());
        }
        return;
    }
    m_leaf = QJsonValue();
    if (integer && !m_children.contains(key))
        m_integerKeys.insert(integerPosition(), key);
    m_children.insert(key, value);
}

void ChildCache::clear()
{
    *this = ChildCache();
}
