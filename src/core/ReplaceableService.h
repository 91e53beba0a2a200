#pragma once

#include <functional>
#include <memory>

// A process-wide service reached through an accessor over a replaceable factory. main installs the
// real factory before first use; until then the factory builds the interface's null object, so
// code that runs without the service installed (tests, early start-up) still gets something to call.
// Tests may install another factory and reset the cached instance between cases.
template <typename Interface>
class ReplaceableService {
public:
    using FactoryFunction = std::function<Interface*()>;

    static Interface* Instance()
    {
        auto& slot = InstanceSlot();
        if (!slot) {
            slot.reset(Create()());
        }
        return slot.get();
    }

    // Replaces the factory; it takes effect for an instance that is not built yet.
    static void Install(FactoryFunction factory) { Create() = std::move(factory); }

    static bool HasInstance() { return static_cast<bool>(InstanceSlot()); }

    // Deletes the cached instance (main does this at shutdown, in its order).
    static void DeleteInstance() { InstanceSlot().reset(); }

    // Back to a fresh process: no instance, the null-object factory.
    static void ResetForTests()
    {
        DeleteInstance();
        Create() = [] { return new Interface(); };
    }

protected:
    static FactoryFunction& Create()
    {
        static FactoryFunction factory = [] { return new Interface(); };
        return factory;
    }

private:
    static std::unique_ptr<Interface>& InstanceSlot()
    {
        static std::unique_ptr<Interface> instance;
        return instance;
    }
};
