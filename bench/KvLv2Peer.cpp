/*
 * Hosts one LV2 plug-in through lilv. open finds it by URI, instantiates it, sorts its ports by
 * class, binds control and atom ports to buffers held in Impl, and activates it. set then writes
 * into the bound control array, where the plug-in reads the value on its next run. run needs an
 * open that returned true: it binds the caller's audio buffers, resets the atom buffers and
 * processes one block.
 */
#include "KvLv2Peer.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/urid/urid.h>

#include <cstring>
#include <map>
#include <vector>

namespace
{
constexpr std::size_t kAtomBytes = 8192;

struct UridMap
{
    std::map<std::string, LV2_URID> ids;
    static LV2_URID map(LV2_URID_Map_Handle handle, const char* uri)
    {
        auto& ids = static_cast<UridMap*>(handle)->ids;
        // emplace leaves an existing entry alone, so a URI keeps its first number. Numbering
        // starts at 1 because LV2 reserves 0 for "not mapped"; with two URIs known, a new one gets
        // 3.
        auto [it, added] = ids.emplace(uri, LV2_URID(ids.size() + 1));
        return it->second;
    }
};
} // namespace

struct KvLv2Peer::Impl
{
    LilvWorld* world = nullptr;
    LilvInstance* instance = nullptr;
    UridMap urids;
    // map points at urids and mapFeature points at map, so an Impl must stay at one address for as
    // long as the instance lives.
    LV2_URID_Map map{&urids, &UridMap::map};
    LV2_Feature mapFeature{LV2_URID__map, &map};
    std::vector<float> controls;
    std::map<std::string, uint32_t> controlIndex;
    std::vector<uint32_t> audioIn, audioOut;
    std::vector<uint32_t> atomIn, atomOut;
    std::vector<std::vector<uint8_t>> atomBuffers;
    std::vector<uint32_t> atomBufferPort;

    // The instance is freed before the world it came from. Members are destroyed after this body,
    // so the port buffers outlive the instance bound to them.
    ~Impl()
    {
        if (instance)
        {
            lilv_instance_deactivate(instance);
            lilv_instance_free(instance);
        }
        if (world) lilv_world_free(world);
    }

    // Needed before each run, because a plug-in overwrites the headers of its output buffers. An
    // input becomes an empty sequence whose size covers just the 8-byte body header; an output
    // becomes a chunk whose size announces the room available, 8192 - 8 = 8184 bytes.
    void resetAtoms()
    {
        const LV2_URID sequence = UridMap::map(&urids, LV2_ATOM__Sequence);
        const LV2_URID chunk = UridMap::map(&urids, LV2_ATOM__Chunk);
        for (std::size_t k = 0; k < atomBuffers.size(); ++k)
        {
            auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(atomBuffers[k].data());
            const bool input = k < atomIn.size();
            seq->atom.type = input ? sequence : chunk;
            seq->atom.size =
                input ? sizeof(LV2_Atom_Sequence_Body) : uint32_t(kAtomBytes - sizeof(LV2_Atom));
            seq->body.unit = 0;
            seq->body.pad = 0;
        }
    }
};

KvLv2Peer::KvLv2Peer() : impl(std::make_unique<Impl>()) {}
KvLv2Peer::~KvLv2Peer() = default;

bool KvLv2Peer::open(const std::string& uri, double sampleRate, int maxBlock, std::string& error)
{
    Impl& m = *impl;
    m.world = lilv_world_new();
    lilv_world_load_all(m.world);
    LilvNode* node = lilv_new_uri(m.world, uri.c_str());
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(m.world), node);
    lilv_node_free(node);
    if (!plugin)
    {
        error = "not installed: " + uri;
        return false;
    }
    const LV2_Feature* features[] = {&m.mapFeature, nullptr};
    m.instance = lilv_plugin_instantiate(plugin, sampleRate, features);
    if (!m.instance)
    {
        error = "cannot instantiate " + uri;
        return false;
    }
    const uint32_t ports = lilv_plugin_get_num_ports(plugin);
    std::vector<float> defaults(ports, 0.0f);
    lilv_plugin_get_port_ranges_float(plugin, nullptr, nullptr, defaults.data());
    // Sized once, before any port is bound: the plug-in keeps addresses into this array, so
    // growing it later would leave them dangling. The index is the port number.
    m.controls.assign(ports, 0.0f);
    LilvNode* audio = lilv_new_uri(m.world, LV2_CORE__AudioPort);
    LilvNode* control = lilv_new_uri(m.world, LV2_CORE__ControlPort);
    LilvNode* input = lilv_new_uri(m.world, LV2_CORE__InputPort);
    LilvNode* atom = lilv_new_uri(m.world, LV2_ATOM__AtomPort);
    for (uint32_t i = 0; i < ports; ++i)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
        const bool in = lilv_port_is_a(plugin, port, input);
        if (lilv_port_is_a(plugin, port, control))
        {
            // lilv reports a missing default as NaN, the one value that differs from itself; such
            // a control starts at 0.
            m.controls[i] = defaults[i] == defaults[i] ? defaults[i] : 0.0f;
            lilv_instance_connect_port(m.instance, i, &m.controls[i]);
            // Output controls need memory too, but get no symbol entry, so set cannot reach them.
            if (in) m.controlIndex[lilv_node_as_string(lilv_port_get_symbol(plugin, port))] = i;
        }
        else if (lilv_port_is_a(plugin, port, audio))
            (in ? m.audioIn : m.audioOut).push_back(i);
        else if (lilv_port_is_a(plugin, port, atom))
            (in ? m.atomIn : m.atomOut).push_back(i);
        else
            lilv_instance_connect_port(m.instance, i, nullptr);
    }
    for (LilvNode* n : {audio, control, input, atom})
        lilv_node_free(n);
    // Inputs go first, then outputs: resetAtoms tells them apart by position alone.
    for (uint32_t p : m.atomIn)
        m.atomBufferPort.push_back(p);
    for (uint32_t p : m.atomOut)
        m.atomBufferPort.push_back(p);
    m.atomBuffers.assign(m.atomBufferPort.size(), std::vector<uint8_t>(kAtomBytes, 0));
    for (std::size_t k = 0; k < m.atomBuffers.size(); ++k)
        lilv_instance_connect_port(m.instance, m.atomBufferPort[k], m.atomBuffers[k].data());
    if (m.audioIn.size() < 2 || m.audioOut.size() < 2 || maxBlock <= 0)
    {
        error = "not a stereo effect: " + uri;
        return false;
    }
    m.resetAtoms();
    lilv_instance_activate(m.instance);
    return true;
}

bool KvLv2Peer::set(const std::string& symbol, float value)
{
    auto it = impl->controlIndex.find(symbol);
    if (it == impl->controlIndex.end()) return false;
    impl->controls[it->second] = value;
    return true;
}

void KvLv2Peer::run(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                    int frames)
{
    Impl& m = *impl;
    // The caller may pass other buffers for each block, so the audio ports are bound again every
    // time.
    lilv_instance_connect_port(m.instance, m.audioIn[0], const_cast<float*>(inLeft));
    lilv_instance_connect_port(m.instance, m.audioIn[1], const_cast<float*>(inRight));
    lilv_instance_connect_port(m.instance, m.audioOut[0], outLeft);
    lilv_instance_connect_port(m.instance, m.audioOut[1], outRight);
    m.resetAtoms();
    lilv_instance_run(m.instance, uint32_t(frames));
}
