#pragma once

#include "XP/Delegate.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace Nmos {

// One of the broadcaster's four subscriber lists: the stored subscriptions
// (an XP::CDelegate, newest first, duplicates allowed) behind a lock of their
// own that is held only while the list is read or changed, never while a
// subscriber runs, nor while a holder is released (a release function may
// come back to the list).
//
// A delivery calls an immutable copy of the list, a generation: built by the
// first delivery after a change and shared by every later delivery until the
// next change. A delivery counts itself on the generation instead of taking a
// reference on every subscriber's holder, so that in the usual case it
// allocates nothing and touches no holder. The stored copies keep the
// subscribers alive; a copy removed while a generation that may still call it
// is in use moves to the newest generation and is released when every
// delivery that can still call it has ended (each generation keeps the next
// newer one alive until it goes itself).
template <typename Arg>
class SubscriberList {
public:
    typedef XP::CFunctor<void(Arg)> Functor;

    SubscriberList() = default;
    SubscriberList(const SubscriberList&) = delete;
    SubscriberList& operator=(const SubscriberList&) = delete;
    ~SubscriberList() { Clear(); }

    // Stores a copy in front; duplicates are allowed. Takes effect from the
    // next delivery on. Any thread, also from inside a subscriber; throws only
    // std::bad_alloc, and then nothing changed.
    void Add(const Functor& functor)
    {
        Generation* dead;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_delegate.Add(functor);
            dead = Invalidate();
        }
        Destroy(dead);
    }

    // Removes the most recently stored copy with the same invoker and context;
    // one that is not stored is ignored. A delivery that is running still
    // calls it. Any thread, also from inside a subscriber; throws only
    // std::bad_alloc, and then nothing changed.
    void Remove(const Functor& functor)
    {
        Functor removed; // released after the lock, unless a generation keeps it
        Generation* dead = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            Generation* keeper = InUse();
            if (keeper)
                RoomFor(keeper->retired, 1);
            const std::size_t before = m_delegate.Count();
            removed = m_delegate.Take(functor);
            if (m_delegate.Count() == before)
                return;
            if (keeper)
                keeper->retired.push_back(std::move(removed));
            dead = Invalidate();
        }
        Destroy(dead);
    }

    // Removes every stored copy. Any thread; throws only std::bad_alloc
    // while a delivery is running, and then nothing changed.
    void Clear()
    {
        XP::CDelegate<void(Arg)> removed;
        Generation* dead;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (Generation* keeper = InUse()) {
                RoomFor(keeper->retired, m_delegate.Count());
                m_delegate.ForEach([keeper](const Functor& f) { keeper->retired.push_back(f); });
            }
            m_delegate.Swap(removed);
            dead = Invalidate();
        }
        Destroy(dead);
    }

    // Calls every subscriber with arg, oldest subscription first; changes made
    // meanwhile (by a subscriber too) take effect from the next delivery on.
    // No lock is held while a subscriber runs. A subscriber's exception ends
    // the delivery and propagates. Any thread, several at once; allocates only
    // as the first delivery after a change (std::bad_alloc, nobody called).
    void Deliver(Arg arg)
    {
        Generation* generation;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_current)
                Renew();
            generation = m_newest;
            generation->count.fetch_add(1, std::memory_order_relaxed);
        }
        const Hold hold{*this, generation};
        const Entry* const first = generation->entries.data();
        for (const Entry* entry = first + generation->entries.size(); entry != first;) {
            --entry;
            entry->invoker(entry->context, arg);
        }
    }

    // Stored copies.
    std::size_t Count() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_delegate.Count();
    }

private:
    struct Entry {
        typename Functor::Invoker invoker;
        void* context;
    };

    struct Generation {
        // One for the list while it is current, one for each running delivery
        // and one from the next older generation while that one lives.
        // Reaches zero only under m_mutex.
        std::atomic<std::size_t> count{1};
        // Newest stored copy first; empty functors are left out.
        std::vector<Entry> entries;
        // Copies removed from the list while this was the newest generation
        // and might be in use. Guarded by m_mutex.
        std::vector<Functor> retired;
        // Counted; set under m_mutex when a newer generation is built.
        Generation* newer = nullptr;
    };

    // Drops a delivery's count when it ends, also by an exception.
    struct Hold {
        SubscriberList& list;
        Generation* generation;
        ~Hold() { list.Destroy(list.Drop(generation)); }
    };

    // Makes room for more copies, growing geometrically. Throws only
    // std::bad_alloc.
    static void RoomFor(std::vector<Functor>& copies, std::size_t more)
    {
        if (copies.capacity() - copies.size() < more)
            copies.reserve(copies.size() + std::max(more, copies.size()));
    }

    // Builds the generation for the list as it is now. m_mutex held; throws
    // only std::bad_alloc, and then nothing changed.
    void Renew()
    {
        std::unique_ptr<Generation> fresh(new Generation);
        fresh->entries.reserve(m_delegate.Count());
        m_delegate.ForEach([&fresh](const Functor& f) {
            if (f)
                fresh->entries.push_back(Entry{f.GetInvoker(), f.GetContext()});
        });
        if (m_newest) { // alive, still used by deliveries or older generations
            fresh->count.fetch_add(1, std::memory_order_relaxed);
            m_newest->newer = fresh.get();
        }
        m_newest = fresh.release();
        m_current = true;
    }

    // The newest generation when a delivery may still be calling a copy the
    // list is about to lose, else null. m_mutex held.
    Generation* InUse() const
    {
        if (!m_newest)
            return nullptr;
        return m_newest->count.load(std::memory_order_acquire) > (m_current ? 1u : 0u) ? m_newest : nullptr;
    }

    // After a change: the list no longer counts on its generation. Returns it
    // when nothing else did (to be destroyed after the lock). m_mutex held.
    Generation* Invalidate()
    {
        if (!m_current)
            return nullptr;
        m_current = false;
        return DropLocked(m_newest);
    }

    // m_mutex held.
    Generation* DropLocked(Generation* generation)
    {
        if (generation->count.fetch_sub(1, std::memory_order_acq_rel) != 1)
            return nullptr;
        if (m_newest == generation)
            m_newest = nullptr;
        return generation;
    }

    // Drops one count; returns the generation when that was the last one.
    // Without the lock unless it may be the last.
    Generation* Drop(Generation* generation)
    {
        std::size_t count = generation->count.load(std::memory_order_relaxed);
        while (count > 1) {
            if (generation->count.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel))
                return nullptr;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        return DropLocked(generation);
    }

    // Frees dead generations and releases the copies they kept. Without the
    // lock: a holder's release function may come back to this list.
    void Destroy(Generation* generation)
    {
        while (generation) {
            Generation* newer = generation->newer;
            delete generation;
            generation = newer ? Drop(newer) : nullptr;
        }
    }

    mutable std::mutex m_mutex;
    XP::CDelegate<void(Arg)> m_delegate;
    // The newest generation while one is alive; counted by the list only
    // while m_current, that is while it matches the list.
    Generation* m_newest = nullptr;
    bool m_current = false;
};

} // namespace Nmos
