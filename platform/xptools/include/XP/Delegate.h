#pragma once

#include "XP/Functor.h"

#include <cstddef>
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
        for (Node* node = m_head; node; node = node->next) {
            if (!node->functor.SameAs(functor))
                continue;
            --m_count;
            (node->prev ? node->prev->next : m_head) = node->next;
            (node->next ? node->next->prev : m_tail) = node->prev;
            delete node; // releases its holder reference
            return true;
        }
        return false;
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
    // remaining ones are released and the exception propagates.
    static void Deliver(Snapshot& snapshot, Arg arg)
    {
        while (!snapshot.empty()) {
            Functor& functor = snapshot.back();
            functor(arg);
            snapshot.pop_back();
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

    Node* m_head = nullptr;
    Node* m_tail = nullptr;
    std::size_t m_count = 0;
};

} // namespace XP
