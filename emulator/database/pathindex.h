#pragma once

#include <QSet>
#include <QStringList>
#include <map>
#include <memory>

// Members filed under database paths, in a tree of the paths' keys, so that those at, above or
// below one path are found by walking that path and what lies under it: the cost grows with the
// path's length and with what is found, never with everything filed.
template <typename Member> class PathIndex final {
public:
    void insert(const QStringList &path, const Member &member)
    {
        Node *node = &m_root;
        for (const QString &key : path) {
            std::unique_ptr<Node> &child = node->children[key];
            if (!child)
                child = std::make_unique<Node>();
            node = child.get();
        }
        node->members.insert(member);
    }

    void remove(const QStringList &path, const Member &member)
    {
        removeBelow(m_root, path, 0, member);
    }

    // The members filed at path exactly; null when none.
    const QSet<Member> *at(const QStringList &path) const
    {
        const Node *node = find(path, path.size());
        return node && !node->members.isEmpty() ? &node->members : nullptr;
    }

    // f(filedPath, members) for each path filed at path or above it (a prefix of it), the
    // shortest first.
    template <typename F> void forEachAtOrAbove(const QStringList &path, F &&f) const
    {
        const Node *node = &m_root;
        for (qsizetype depth = 0;; ++depth) {
            if (!node->members.isEmpty())
                f(path.first(depth), node->members);
            if (depth == path.size())
                return;
            const auto it = node->children.find(path.at(depth));
            if (it == node->children.end())
                return;
            node = it->second.get();
        }
    }

    // f(filedPath, members) for each path filed strictly below path.
    template <typename F> void forEachBelow(const QStringList &path, F &&f) const
    {
        const Node *node = find(path, path.size());
        if (!node)
            return;
        QStringList at = path;
        visitBelow(*node, at, f);
    }

    // f(filedPath, members) for each path filed strictly below from and strictly above to
    // (to lies below from).
    template <typename F>
    void forEachBetween(const QStringList &from, const QStringList &to, F &&f) const
    {
        const Node *node = find(from, from.size());
        for (qsizetype depth = from.size(); node && depth + 1 < to.size(); ++depth) {
            const auto it = node->children.find(to.at(depth));
            node = it == node->children.end() ? nullptr : it->second.get();
            if (node && !node->members.isEmpty())
                f(to.first(depth + 1), node->members);
        }
    }

    bool isEmpty() const { return m_root.children.empty() && m_root.members.isEmpty(); }

private:
    struct Node {
        std::map<QString, std::unique_ptr<Node>> children; // Qt's containers copy their values
        QSet<Member> members;
    };

    const Node *find(const QStringList &path, qsizetype length) const
    {
        const Node *node = &m_root;
        for (qsizetype depth = 0; depth < length; ++depth) {
            const auto it = node->children.find(path.at(depth));
            if (it == node->children.end())
                return nullptr;
            node = it->second.get();
        }
        return node;
    }

    // Returns whether node is left empty, for its parent to drop it.
    static bool removeBelow(Node &node, const QStringList &path, qsizetype depth,
                            const Member &member)
    {
        if (depth == path.size()) {
            node.members.remove(member);
        } else {
            const auto it = node.children.find(path.at(depth));
            if (it != node.children.end() && removeBelow(*it->second, path, depth + 1, member))
                node.children.erase(it);
        }
        return node.members.isEmpty() && node.children.empty();
    }

    template <typename F> static void visitBelow(const Node &node, QStringList &at, F &f)
    {
        for (const auto &[key, child] : node.children) {
            at.append(key);
            if (!child->members.isEmpty())
                f(std::as_const(at), child->members);
            visitBelow(*child, at, f);
            at.removeLast();
        }
    }

    Node m_root;
};
