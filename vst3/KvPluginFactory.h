/*
 * Declares the factory and the table entry it works from. Each entry pairs what a host is told
 * about a class with the function that makes it, so offering another class means adding an entry,
 * not changing the factory.
 */
#pragma once
// The module's plug-in factory: factory info, class infos (ASCII, extended,
// UTF-16) and instance creation for a fixed table of classes.
#include "pluginterfaces/base/ipluginbase.h"

#include <atomic>
#include <vector>

struct KvFactoryClass
{
    Steinberg::FUID cid;
    // The three texts are borrowed, not copied, so they must outlive the factory; the module
    // passes string literals.
    const char* category;
    const char* name;
    const char* subCategories;
    // Returns a new object holding one reference, or null.
    Steinberg::FUnknown* (*create)();
};

class KvPluginFactory : public Steinberg::IPluginFactory3
{
public:
    KvPluginFactory(const Steinberg::PFactoryInfo& info, std::vector<KvFactoryClass> classes);
    // Reached through release() when the count falls to zero; callers do not delete a factory
    // directly.
    virtual ~KvPluginFactory();

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;

    Steinberg::tresult PLUGIN_API getFactoryInfo(Steinberg::PFactoryInfo* info) override;
    Steinberg::int32 PLUGIN_API countClasses() override;
    Steinberg::tresult PLUGIN_API getClassInfo(Steinberg::int32 index,
                                               Steinberg::PClassInfo* info) override;
    Steinberg::tresult PLUGIN_API createInstance(Steinberg::FIDString cid, Steinberg::FIDString iid,
                                                 void** obj) override;
    Steinberg::tresult PLUGIN_API getClassInfo2(Steinberg::int32 index,
                                                Steinberg::PClassInfo2* info) override;
    Steinberg::tresult PLUGIN_API getClassInfoUnicode(Steinberg::int32 index,
                                                      Steinberg::PClassInfoW* info) override;
    Steinberg::tresult PLUGIN_API setHostContext(Steinberg::FUnknown* context) override;

    static constexpr const char* kVersion = "2.0.4";
    static constexpr const char* kSdkVersion = "VST 3.7.8";

private:
    // Null for an index outside the table; the pointer belongs to the table.
    const KvFactoryClass* classAt(Steinberg::int32 index) const;

    // Starts at one, so whoever constructs the factory owns the first reference and has to release
    // it.
    std::atomic<Steinberg::uint32> refCount{1};
    Steinberg::PFactoryInfo factoryInfo;
    std::vector<KvFactoryClass> classes;
    // Holds a counted reference once set, given back on replacement or destruction.
    Steinberg::FUnknown* hostContext = nullptr;
};
