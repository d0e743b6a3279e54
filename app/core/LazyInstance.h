#pragma once
#include <juce_core/juce_core.h>

#include <atomic>

namespace common
{
/** The one process-wide instance of a facade, made on first use. Reads after the first are a
    single atomic load; making and deleting take the lock, so two first users make one
    instance between them.
    @code
    namespace { common::LazyInstance<Facade> facade; }
    Facade* Facade::getInstance() { return facade.get ([] { return new Facade(); }); }
    Facade::~Facade() { facade.forget (this); }
    @endcode
    The lambda is written inside the facade's own member, so a private constructor stays private. */
template <typename Type>
class LazyInstance
{
public:
    /** The instance; the first call (or the first after destroy()) makes it with make(). Any thread. */
    template <typename Make>
    Type* get (Make&& make)
    {
        if (auto* p = instance.load())
            return p;
        const juce::ScopedLock sl (lock);
        if (instance.load() == nullptr)
            instance = make();
        return instance.load();
    }

    /** Deletes the instance, if there is one. */
    void destroy()
    {
        const juce::ScopedLock sl (lock);
        delete instance.exchange (nullptr);
    }

    /** For the instance's destructor: clears the pointer when it still names self, so an
        instance deleted some other way is not handed out afterwards. */
    void forget (Type* self) noexcept { instance.compare_exchange_strong (self, nullptr); }

private:
    std::atomic<Type*> instance { nullptr };
    juce::CriticalSection lock;
};
}
