/*
 * A small VST3 host for tests. MemoryStream serves IBStream over a growable byte vector with one
 * shared read/write position. Component loads a module with dlopen, calls ModuleEntry, takes the
 * factory, and creates an IComponent from the factory's classes whose category is "Audio Module
 * Class", then initialises it. Construct a Component first and check isValid before setState or
 * getState, which use the component without checking it. Each state call works through its own
 * fresh stream.
 */
#pragma once

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// The built VST3 module loaded with dlopen and driven through its factory and
// IComponent, as a host restores a project: the state goes through the
// framework's VST3 wrapper before our code sees it. Plain C++, so that the
// state fuzzer can use it without the framework.
namespace Vst3ModuleHost
{
// A host's memory stream.
class MemoryStream final : public Steinberg::IBStream
{
public:
    explicit MemoryStream (std::vector<std::uint8_t> initial = {})
        : bytes (std::move (initial))
    {
    }

    // Only IBStream and FUnknown are answered, with a reference added for the caller; any other
    // interface yields null and kNoInterface.
    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID wanted, void** obj) override
    {
        if (std::memcmp (wanted, Steinberg::IBStream_iid, sizeof (Steinberg::TUID)) == 0
            || std::memcmp (wanted, Steinberg::FUnknown_iid, sizeof (Steinberg::TUID)) == 0)
        {
            addRef();
            *obj = this;
            return Steinberg::kResultOk;
        }
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return (Steinberg::uint32) ++refs; }
    // Lives on the caller's stack; the count only has to balance.
    Steinberg::uint32 PLUGIN_API release() override { return (Steinberg::uint32) --refs; }

    Steinberg::tresult PLUGIN_API read (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numRead) override
    {
        const auto available = (std::int64_t) bytes.size() - position;
        // The count is clamped to 0 .. available. A negative request, or a position past the end
        // after a seek, reads nothing and still returns kResultOk. Example: 10 bytes at position
        // 8, asking for 5, copies 2 and moves to 10.
        const auto count = (Steinberg::int32) std::max<std::int64_t> (0, std::min<std::int64_t> (numBytes, available));
        if (count > 0)
            std::memcpy (buffer, bytes.data() + position, (size_t) count);
        position += count;
        if (numRead != nullptr)
            *numRead = count;
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API write (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* written) override
    {
        if (numBytes < 0)
            return Steinberg::kInvalidArgument;
        // The vector grows to the write's end. A write after seeking past the end leaves the gap
        // zero-filled, because resize value-initialises the bytes.
        if ((std::int64_t) bytes.size() < position + numBytes)
            bytes.resize ((size_t) (position + numBytes));
        std::memcpy (bytes.data() + position, buffer, (size_t) numBytes);
        position += numBytes;
        if (written != nullptr)
            *written = numBytes;
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API seek (Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result) override
    {
        // Any mode other than set or current counts from the end. A seek beyond the end is
        // allowed; only a negative result is refused.
        const auto base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position : (std::int64_t) bytes.size();
        if (base + pos < 0)
            return Steinberg::kInvalidArgument;
        position = base + pos;
        if (result != nullptr)
            *result = position;
        return Steinberg::kResultTrue;
    }

    Steinberg::tresult PLUGIN_API tell (Steinberg::int64* pos) override
    {
        if (pos == nullptr)
            return Steinberg::kInvalidArgument;
        *pos = position;
        return Steinberg::kResultOk;
    }

    const std::vector<std::uint8_t>& data() const { return bytes; }

private:
    std::vector<std::uint8_t> bytes;
    std::int64_t position = 0;
    // Starts at 1 for the stack owner, so a caller's addRef/release pair returns it to 1.
    std::atomic<int> refs { 1 };
};

// One audio-effect component of the module at `path`, initialised without a
// host context. Stays loaded for the rest of the process.
class Component
{
public:
    explicit Component (const std::string& path)
    {
        auto* handle = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
        {
            error = dlerror();
            return;
        }
        using EntryFunction = bool (*) (void*);
        using FactoryFunction = Steinberg::IPluginFactory* (*) ();
        auto entry = reinterpret_cast<EntryFunction> (dlsym (handle, "ModuleEntry"));
        auto getFactory = reinterpret_cast<FactoryFunction> (dlsym (handle, "GetPluginFactory"));
        // ModuleEntry must succeed before the factory is asked for; a missing symbol or a false
        // return leaves factory null.
        if (entry == nullptr || getFactory == nullptr || ! entry (handle))
        {
            error = "the module has no VST3 entry points";
            return;
        }

        factory = getFactory();
        // The factory is tested on every pass so that a null factory skips the scan and falls
        // through to the error below.
        for (Steinberg::int32 i = 0; factory != nullptr && i < factory->countClasses(); ++i)
        {
            Steinberg::PClassInfo info {};
            if (factory->getClassInfo (i, &info) == Steinberg::kResultOk
                && std::strcmp (info.category, "Audio Module Class") == 0)
            {
                void* object = nullptr;
                if (factory->createInstance (info.cid, Steinberg::Vst::IComponent_iid, &object) == Steinberg::kResultOk)
                    component = static_cast<Steinberg::Vst::IComponent*> (object);
            }
        }
        // initialize is called without a host context. If it fails, only the error is set and the
        // component stays held, so the destructor still terminates and releases it.
        if (component == nullptr || component->initialize (nullptr) != Steinberg::kResultOk)
            error = "the module's audio component could not be created";
    }

    // The library handle is never closed, so the module's code stays mapped after the component
    // and factory are released.
    ~Component()
    {
        if (component != nullptr)
        {
            component->terminate();
            component->release();
        }
        if (factory != nullptr)
            factory->release();
    }

    // Valid only when no step of construction set an error.
    bool isValid() const { return error.empty(); }
    const std::string& getError() const { return error; }

    Steinberg::tresult setState (const std::vector<std::uint8_t>& state)
    {
        // The bytes are copied into a new stream read from position 0.
        MemoryStream stream (state);
        return component->setState (&stream);
    }

    std::vector<std::uint8_t> getState()
    {
        MemoryStream stream;
        // The result of getState is ignored; whatever was written is returned, empty if nothing
        // was.
        component->getState (&stream);
        return stream.data();
    }

private:
    Steinberg::IPluginFactory* factory = nullptr;
    Steinberg::Vst::IComponent* component = nullptr;
    std::string error;
};
} // namespace Vst3ModuleHost
