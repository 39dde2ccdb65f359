#pragma once

#include "XP/Functor.h"

#include <cstddef>
#include <utility>
#include <vector>

namespace XP {

template <typename Signature>
class CDelegate;

// Doubly linked list of functor copies in insertion order, newest at the
// front. It has no lock of its own: the owner guards it.
template <typename Arg>
class CDelegate<void(Arg)> {
public:
    typedef CFunctor<void(Arg)> Functor;
    typedef std::vector<Functor> Snapshot;

    CDelegate() = default;
    CDelegate(const CDelegate&) = delete;
    CDelegate& operator=(const CDelegate&) = delete;
    ~CDelegate() { Clear(); }

    // Stores a copy before the first element; duplicates are allowed.
    void Add(const Functor& functor)
    {
        Node* node = new Node(functor);
        node->next = m_head;
        if (m_head)
            m_head->prev = node;
        else
            m_tail = node;
        m_head = node;
        ++m_count;
    }

    // Removes the most recently added copy that denotes the same
    // subscription; returns false when there is none.
    bool Remove(const Functor& functor)
    {
        Node* node = Unlink(functor);
        delete node; // releases its holder reference
        return node != nullptr;
    }

    // As Remove, but hands the removed copy to the caller instead of
    // destroying it, so that its holder can be released outside the
    // owner's lock (a release function may call back into the owner).
    // Empty when there is no match.
    Functor Take(const Functor& functor)
    {
        Node* node = Unlink(functor);
        if (!node)
            return Functor();
        Functor removed(std::move(node->functor));
        delete node;
        return removed;
    }

    // Exchanges the whole lists, for emptying one outside the owner's lock.
    void Swap(CDelegate& other) noexcept
    {
        std::swap(m_head, other.m_head);
        std::swap(m_tail, other.m_tail);
        std::swap(m_count, other.m_count);
    }

    void Clear()
    {
        while (m_head) {
            Node* next = m_head->next;
            delete m_head;
            m_head = next;
        }
        m_tail = nullptr;
        m_count = 0;
    }

    std::size_t Count() const { return m_count; }

    // Calls fn with each stored copy, front to back (newest first).
    template <class Fn>
    void ForEach(Fn fn) const
    {
        for (const Node* node = m_head; node; node = node->next)
            fn(node->functor);
    }

    // Copies every element, front to back; each copy is an extra reference
    // on its holder that keeps the subscriber alive through a delivery.
    Snapshot Collect() const
    {
        Snapshot snapshot;
        snapshot.reserve(m_count);
        for (const Node* node = m_head; node; node = node->next)
            snapshot.push_back(node->functor);
        return snapshot;
    }

    // Calls a snapshot oldest subscription first (back to front). Each extra
    // reference is released right after its call; if a call throws, the
    // remaining ones are released and the exception propagates. An empty
    // functor is skipped.
    static void Deliver(Snapshot& snapshot, Arg arg)
    {
        try {
            while (!snapshot.empty()) {
                const Functor& functor = snapshot.back();
                if (functor)
                    functor(arg);
                snapshot.pop_back();
            }
        } catch (...) {
            snapshot.clear();
            throw;
        }
    }

    // Unguarded convenience for single-threaded owners.
    void Invoke(Arg arg) const
    {
        Snapshot snapshot = Collect();
        Deliver(snapshot, arg);
    }

private:
    struct Node {
        explicit Node(const Functor& f) : functor(f) {}
        Functor functor;
        Node* prev = nullptr;
        Node* next = nullptr;
    };

    // Unlinks the first match from the front, the most recent one.
    Node* Unlink(const Functor& functor)
    {
        for (Node* node = m_head; node; node = node->next) {
            if (!node->functor.SameAs(functor))
                continue;
            --m_count;
            (node->prev ? node->prev->next : m_head) = node->next;
            (node->next ? node->next->prev : m_tail) = node->prev;
            return node;
        }
        return nullptr;
    }

    Node* m_head = nullptr;
    Node* m_tail = nullptr;
    std::size_t m_count = 0;
};

} // namespace XP
