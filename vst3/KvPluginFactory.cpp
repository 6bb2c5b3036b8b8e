/*
 * Answers a host's questions about the module's classes from a table fixed at construction and
 * creates objects from it. A host counts the classes, reads their infos by index and passes a
 * class ID to createInstance, which finds the entry and calls its create function. The factory is
 * reference-counted and deletes itself on the last release.
 */
#include "vst3/KvPluginFactory.h"

#include "pluginterfaces/base/ustring.h"

#include <cstring>

using namespace Steinberg;

KvPluginFactory::KvPluginFactory(const PFactoryInfo& info, std::vector<KvFactoryClass> cls)
    : factoryInfo(info), classes(std::move(cls))
{
}

KvPluginFactory::~KvPluginFactory()
{
    if (hostContext) hostContext->release();
}

tresult PLUGIN_API KvPluginFactory::queryInterface(const TUID iid, void** obj)
{
    if (!obj) return kInvalidArgument;
    // Each newer factory interface extends the one before, so one pointer serves all four IDs.
    if (FUnknownPrivate::iidEqual(iid, IPluginFactory3::iid) ||
        FUnknownPrivate::iidEqual(iid, IPluginFactory2::iid) ||
        FUnknownPrivate::iidEqual(iid, IPluginFactory::iid) ||
        FUnknownPrivate::iidEqual(iid, FUnknown::iid))
    {
        addRef();
        *obj = static_cast<IPluginFactory3*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

uint32 PLUGIN_API KvPluginFactory::addRef()
{
    return ++refCount;
}

uint32 PLUGIN_API KvPluginFactory::release()
{
    // The count is kept in a local because the members are gone after delete this.
    uint32 left = --refCount;
    if (left == 0) delete this;
    return left;
}

const KvFactoryClass* KvPluginFactory::classAt(int32 index) const
{
    // Index 0 up to the class count minus one is valid; anything else gives null, which the
    // callers turn into kInvalidArgument.
    if (index < 0 || size_t(index) >= classes.size()) return nullptr;
    return &classes[size_t(index)];
}

tresult PLUGIN_API KvPluginFactory::getFactoryInfo(PFactoryInfo* info)
{
    if (!info) return kInvalidArgument;
    std::memcpy(info, &factoryInfo, sizeof(PFactoryInfo));
    return kResultOk;
}

int32 PLUGIN_API KvPluginFactory::countClasses()
{
    return int32(classes.size());
}

tresult PLUGIN_API KvPluginFactory::getClassInfo(int32 index, PClassInfo* info)
{
    const KvFactoryClass* c = classAt(index);
    if (!info || !c) return kInvalidArgument;
    TUID cid;
    c->cid.toTUID(cid);
    *info = PClassInfo(cid, PClassInfo::kManyInstances, c->category, c->name);
    return kResultOk;
}

tresult PLUGIN_API KvPluginFactory::getClassInfo2(int32 index, PClassInfo2* info)
{
    const KvFactoryClass* c = classAt(index);
    if (!info || !c) return kInvalidArgument;
    TUID cid;
    c->cid.toTUID(cid);
    *info = PClassInfo2(cid, PClassInfo::kManyInstances, c->category, c->name, 0, c->subCategories,
                        nullptr, kVersion, kSdkVersion);
    return kResultOk;
}

tresult PLUGIN_API KvPluginFactory::getClassInfoUnicode(int32 index, PClassInfoW* info)
{
    if (!info) return kInvalidArgument;
    PClassInfo2 ascii;
    // The wide info is derived from the 8-bit one, so the two cannot disagree, and getClassInfo2
    // also does the index check.
    tresult r = getClassInfo2(index, &ascii);
    if (r != kResultOk) return r;
    info->fromAscii(ascii);
    return kResultOk;
}

tresult PLUGIN_API KvPluginFactory::createInstance(FIDString cid, FIDString iid, void** obj)
{
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    if (!cid || !iid) return kInvalidArgument;
    for (const KvFactoryClass& c : classes)
    {
        // The ID is compared in its 16-byte binary form; cid is not read as text.
        TUID id;
        c.cid.toTUID(id);
        if (!FUnknownPrivate::iidEqual(id, cid)) continue;
        FUnknown* instance = c.create();
        if (!instance) return kOutOfMemory;
        tresult r = instance->queryInterface(iid, obj);
        // Drops the reference from create. After a successful query the caller's reference keeps
        // the object alive; after a failed one this release disposes of it.
        instance->release();
        if (r != kResultOk)
        {
            *obj = nullptr;
            return kNoInterface;
        }
        return kResultOk;
    }
    return kNoInterface;
}

tresult PLUGIN_API KvPluginFactory::setHostContext(FUnknown* context)
{
    // The new context is retained before the old one is released, so passing the same context
    // twice cannot destroy it in between.
    if (context) context->addRef();
    if (hostContext) hostContext->release();
    hostContext = context;
    return kResultOk;
}
