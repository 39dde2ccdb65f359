/*
 * Pins the ownership and matching rules of functors and of the delegates that store them. A
 * functor pairs a function and a context pointer with an optional reference-counted holder, and
 * each live copy keeps one reference on that holder. Delegates keep functors in a list, find them
 * by function and context, and call them either directly or through a collected snapshot. The
 * tests follow the holder's count through copies, moves, removal, swapping and a throwing call to
 * show that no reference leaks.
 */
#include "XP/Delegate.h"
#include "XP/Functor.h"
#include "XP/PtrRef.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A holder that records its release instead of freeing anything.
struct CountedHolder : XP::CPtrRef {
    CountedHolder() : XP::CPtrRef(&Release) {}
    // The downcast is valid because only CountedHolder passes this function to the base. Holders
    // live on the stack, so counting the release is all that may happen here.
    static void Release(XP::CPtrRef* self) { ++static_cast<CountedHolder*>(self)->released; }
    int released = 0;
};

typedef XP::CFunctor<void(const std::string&)> Functor;
typedef XP::CDelegate<void(const std::string&)> Delegate;

// Shared by the tests in this file, so a test clears it before it relies on the contents.
std::vector<std::string> g_calls;

void Record(void* context, const std::string& text)
{
    // The context must point to a std::string that is still alive at the time of the call; context
    // "d" with text "v" records "d:v".
    g_calls.push_back(*static_cast<const std::string*>(context) + ":" + text);
}

void Other(void*, const std::string&) {}

TEST(Functor, CopiesShareTheHolderReference)
{
    CountedHolder holder;
    {
        const Functor f(&Other, nullptr, &holder);
        // The holder starts with one reference of its own, and f adds the second.
        EXPECT_EQ(2u, holder.RefCount());
        {
            Functor copy = f;
            Functor assigned;
            assigned = copy;
            // The holder's own reference plus f, copy and assigned makes four.
            EXPECT_EQ(4u, holder.RefCount());
            Functor moved(std::move(copy));
            EXPECT_EQ(4u, holder.RefCount()) << "a move takes the reference over";
        }
        EXPECT_EQ(2u, holder.RefCount());
    }
    EXPECT_EQ(1u, holder.RefCount());
    EXPECT_EQ(0, holder.released);
    // Dropping the initial reference takes the count from one to zero, which triggers Release.
    holder.DelRef();
    EXPECT_EQ(1, holder.released) << "release function runs when the count reaches zero";
}

TEST(Functor, SameSubscriptionIgnoresTheHolder)
{
    CountedHolder h1;
    CountedHolder h2;
    int a = 0;
    int b = 0;
    // Two functors match when function and context are equal, so a subscriber can be found again
    // without knowing its holder.
    EXPECT_TRUE(Functor(&Other, &a, &h1).SameAs(Functor(&Other, &a, &h2)));
    EXPECT_TRUE(Functor(&Other, &a, &h1) == Functor(&Other, &a));
    EXPECT_FALSE(Functor(&Other, &a).SameAs(Functor(&Other, &b)));
    EXPECT_FALSE(Functor(&Other, &a).SameAs(Functor(&Record, &a)));
}

TEST(Functor, FromCallableOwnsItsState)
{
    std::vector<std::string> seen;
    {
        Functor f = Functor::FromCallable([&seen](const std::string& text) { seen.push_back(text); });
        ASSERT_NE(nullptr, f.GetHolder());
        // The new holder's single reference belongs to f, so the callable goes away with the last
        // functor copy.
        EXPECT_EQ(1u, f.GetHolder()->RefCount());
        f("x");
        Functor copy = f;
        EXPECT_EQ(2u, f.GetHolder()->RefCount());
        copy("y");
    }
    EXPECT_EQ(std::vector<std::string>({"x", "y"}), seen);
}

struct Listener {
    void OnText(const std::string& text) { texts.push_back(text); }
    std::vector<std::string> texts;
};

TEST(Functor, FromMethodCallsTheBoundObject)
{
    Listener listener;
    const Functor f = Functor::FromMethod<Listener, &Listener::OnText>(&listener);
    // Without a holder nothing keeps the listener alive, so it has to outlive the functor.
    EXPECT_EQ(nullptr, f.GetHolder());
    f("hello");
    EXPECT_EQ(std::vector<std::string>({"hello"}), listener.texts);
    EXPECT_TRUE(f.SameAs(Functor::FromMethod<Listener, &Listener::OnText>(&listener)));
}

TEST(Delegate, TakeHandsOverTheMostRecentMatch)
{
    CountedHolder older;
    CountedHolder newer;
    std::string name = "n";
    Delegate delegate;
    delegate.Add(Functor(&Record, &name, &older));
    delegate.Add(Functor(&Record, &name, &newer));
    {
        // Both entries match this key because it ignores holders; the later one comes out and the
        // older one stays.
        const Functor taken = delegate.Take(Functor(&Record, &name));
        EXPECT_EQ(&newer, taken.GetHolder());
        EXPECT_EQ(2u, newer.RefCount()) << "the reference travels with the taken copy";
        EXPECT_EQ(1u, delegate.Count());
    }
    // With the taken copy gone only the holder's own reference is left, so the delegate kept none
    // behind.
    EXPECT_EQ(1u, newer.RefCount());
    EXPECT_FALSE(delegate.Take(Functor(&Other, &name)));
    EXPECT_EQ(1u, delegate.Count());
}

TEST(Delegate, SwapMovesWholeLists)
{
    CountedHolder holder;
    std::string name = "s";
    Delegate delegate;
    delegate.Add(Functor(&Record, &name, &holder));
    delegate.Add(Functor(&Record, &name, &holder));
    {
        Delegate emptied;
        delegate.Swap(emptied);
        EXPECT_EQ(0u, delegate.Count());
        EXPECT_EQ(2u, emptied.Count());
        // One own reference plus two list entries makes three: swapping moves the entries without
        // copying them.
        EXPECT_EQ(3u, holder.RefCount());
    }
    EXPECT_EQ(1u, holder.RefCount());
    delegate.Add(Functor(&Record, &name));
    EXPECT_EQ(1u, delegate.Count()) << "a swapped-out list stays usable";
}

TEST(Delegate, DeliverSkipsAnEmptyFunctor)
{
    std::string name = "d";
    Delegate delegate;
    delegate.Add(Functor());
    delegate.Add(Functor(&Record, &name));
    g_calls.clear();
    delegate.Invoke("v");
    EXPECT_EQ(std::vector<std::string>({"d:v"}), g_calls);
}

void Throw(void*, const std::string&)
{
    throw std::runtime_error("subscriber failed");
}

TEST(Delegate, DeliverReleasesTheSnapshotWhenACallThrows)
{
    CountedHolder holder;
    Delegate delegate;
    delegate.Add(Functor(&Other, nullptr, &holder));
    delegate.Add(Functor(&Throw, nullptr, &holder));
    delegate.Add(Functor(&Other, nullptr, &holder));
    Delegate::Snapshot snapshot = delegate.Collect();
    // One own reference, three in the delegate and three in the snapshot make seven. After the
    // throw the snapshot's three are gone, which leaves four.
    EXPECT_EQ(7u, holder.RefCount());
    EXPECT_THROW(Delegate::Deliver(snapshot, "x"), std::runtime_error);
    EXPECT_TRUE(snapshot.empty());
    EXPECT_EQ(4u, holder.RefCount());
}

} // namespace
