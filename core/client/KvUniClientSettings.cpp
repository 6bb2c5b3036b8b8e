// The user settings the settings panel keeps in the settings store.
#include "core/base/KvBaseLibrary.h"
#include "core/client/KvUniClient.h"
#include "platform/KvRegistry.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace
{
// Appends the slash only where it is missing: "/data" becomes "/data/" and "/data/" stays as it
// is. An empty path becomes "/", the root, so callers pass only strings they have actually read.
std::string withSlash(std::string path)
{
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}
} // namespace

void KvUniClient::loadUserSettings()
{
    const std::string product = productName();
    KvRegistryKey* key = regOpenKey(product);
    // Without a key the members keep the values they had, and the clamps below are skipped with
    // the rest.
    if (key == nullptr) return;
    struct Setting
    {
        const char* name;
        KvRelaxed<int32_t>* member;
    };
    const Setting settings[] = {{"Midiperzone", &Midiperzone},
                                {"CCRecallLock", &CCRecallLock},
                                {"ignorePrgChange", &ignorePrgChange},
                                {"Random", &Random},
                                {"PatternTrig", &PatternTrig},
                                {"prioritizeAutomation", &prioritizeAutomation},
                                {"LinkLoopbar", &LinkLoopbar},
                                {"MouseWheelRastered", &MouseWheelRastered},
                                {"RetrigManualClock", &RetrigManualClock}};
    for (const Setting& s : settings)
    {
        uint32_t value = 0;
        // A failed read leaves that member at its present value. The store holds unsigned words,
        // so the cast turns 0xFFFFFFFF into -1.
        if (regReadDword(key, s.name, value)) *s.member = int32_t(value);
    }
    // The file can be edited by hand: the two menu settings the audio thread computes
    // with are held to their menus, as a state load holds them.
    PatternTrig = std::clamp<int32_t>(PatternTrig, 0, 6);
    // A stored 7 becomes 2, and a stored 0xFFFFFFFF, read as -1, becomes 0.
    Random = std::clamp<int32_t>(Random, 0, 2);

    uint32_t update = 0;
    regReadDword(key, "updatePathes", update);
    std::string content;
    std::error_code error;
    // The error_code overload reports a failed lookup as false instead of throwing, so an
    // unreadable folder leads to the setup just as a missing one does.
    if (!regReadString(key, "contentpath", content) || !std::filesystem::exists(content, error))
        update = 1;
    if (update != 0)
    {
        // The setup gets the product name, not this key. The key is closed first and opened anew
        // afterwards, so the reads below go through a fresh handle.
        regCloseKey(key);
        setupContentPaths(product);
        key = regOpenKey(product);
        if (key == nullptr) return;
        if (regReadString(key, "contentpath", content))
        {
            // A contentpath of "/data" gives "/data/Presets/" here and "/data/Presets/User/" for
            // saving.
            const std::string presets = withSlash(content) + "Presets/";
            regWriteString(key, "presetpath", presets);
            regWriteString(key, "presetsavepath", presets + "User/");
        }
        std::string install;
        if (regReadString(key, "installpath", install))
            if (KvRegistryKey* host = regOpenKey(product, "Host"))
            {
                regWriteString(host, "samplePath",
                               withSlash(install) + "Demo Sounds/Straight Beat.wav");
                regCloseKey(host);
            }
    }
    regCloseKey(key);
}
