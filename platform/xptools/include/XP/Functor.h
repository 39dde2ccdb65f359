#pragma once

#include "XP/PtrRef.h"

#include <utility>

namespace XP {

template <typename Signature>
class CFunctor;

// A callable made of an invoker, a context and an optional reference-counted
// holder that keeps the context alive. Two functors denote the same
// subscription when invoker and context are equal; the holder is ignored.
template <typename Arg>
class CFunctor<void(Arg)> {
public:
    typedef void (*Invoker)(void* context, Arg arg);

    CFunctor() = default;

    // Adds one reference to holder (if any); the caller keeps its own.
    CFunctor(Invoker invoker, void* context, CPtrRef* holder = nullptr)
        : m_invoker(invoker), m_context(context), m_holder(holder)
    {
        if (m_holder)
            m_holder->AddRef();
    }

    CFunctor(const CFunctor& other) : CFunctor(other.m_invoker, other.m_context, other.m_holder) {}

    CFunctor(CFunctor&& other) noexcept
        : m_invoker(other.m_invoker), m_context(other.m_context), m_holder(other.m_holder)
    {
        other.m_holder = nullptr;
    }

    CFunctor& operator=(CFunctor other) noexcept
    {
        std::swap(m_invoker, other.m_invoker);
        std::swap(m_context, other.m_context);
        std::swap(m_holder, other.m_holder);
        return *this;
    }

    ~CFunctor()
    {
        if (m_holder)
            m_holder->DelRef();
    }

    // Binds a member function of an object the caller keeps alive.
    template <class T, void (T::*Method)(Arg)>
    static CFunctor FromMethod(T* object)
    {
        return CFunctor(&InvokeMethod<T, Method>, object);
    }

    // Binds any callable; the functor's holder owns it.
    template <class F>
    static CFunctor FromCallable(F callable)
    {
        Holder<F>* holder = new Holder<F>(std::move(callable));
        CFunctor result(&InvokeHolder<F>, holder, holder);
        holder->DelRef(); // the functor's reference is now the only one
        return result;
    }

    void operator()(Arg arg) const { m_invoker(m_context, arg); }

    bool SameAs(const CFunctor& other) const
    {
        return m_invoker == other.m_invoker && m_context == other.m_context;
    }
    bool operator==(const CFunctor& other) const { return SameAs(other); }
    bool operator!=(const CFunctor& other) const { return !SameAs(other); }

    explicit operator bool() const { return m_invoker != nullptr; }

    Invoker GetInvoker() const { return m_invoker; }
    void* GetContext() const { return m_context; }
    CPtrRef* GetHolder() const { return m_holder; }

private:
    template <class F>
    struct Holder : CPtrRef {
        explicit Holder(F f) : CPtrRef(&Release), fn(std::move(f)) {}
        static void Release(CPtrRef* self) { delete static_cast<Holder*>(self); }
        F fn;
    };

    template <class T, void (T::*Method)(Arg)>
    static void InvokeMethod(void* context, Arg arg)
    {
        (static_cast<T*>(context)->*Method)(arg);
    }

    template <class F>
    static void InvokeHolder(void* context, Arg arg)
    {
        static_cast<Holder<F>*>(context)->fn(arg);
    }

    Invoker m_invoker = nullptr;
    void* m_context = nullptr;
    CPtrRef* m_holder = nullptr;
};

} // namespace XP
