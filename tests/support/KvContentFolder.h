#pragma once
// A content folder inside a private HOME, registered as the product's content path
// before any core is built, and preset files written by a real core, each marked by
// its swing value.

#include "core/chunk/KvChunk.h"
#include "core/client/KvUniClient.h"
#include "core/sequencer/PtPatternEngine.h"
#include "effects/PtEffectFactory.h"
#include "platform/KvRegistry.h"
#include "support/KvFakeHost.h"
#include "support/KvTempHome.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

class KvContentFolder
{
public:
    KvContentFolder()
    {
        content = home.root + "/content/";
        std::filesystem::create_directories(content + "Presets");
        writeRegistryString("contentpath", content);
        writeRegistryInt("updatePathes", 0);
    }

    /// A whole state without settings whose swing is `swing`.
    std::vector<std::uint32_t> presetWords(float swing, bool compressed = true)
    {
        // Built lazily: a maker built after the default preset exists would load it.
        if (!maker) maker = std::make_unique<KvUniClient>(KvFakeHost::callback, ptMakeLaneUnit);
        maker->patternEngine->swing = swing;
        KvChunk chunk;
        maker->writeState(chunk, false, compressed);
        const std::uint32_t* w = reinterpret_cast<const std::uint32_t*>(chunk.bytes());
        return std::vector<std::uint32_t>(w, w + chunk.cursor);
    }

    /// Writes words to content + relative (folders made); answers the full path.
    std::string write(const std::string& relative, const std::vector<std::uint32_t>& words)
    {
        std::filesystem::path path = content + relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(words.data()),
                  std::streamsize(words.size() * sizeof(std::uint32_t)));
        return path.string();
    }
    std::string writePreset(const std::string& relative, float swing)
    {
        return write(relative, presetWords(swing));
    }

    KvTempHome home;
    KvFakeHost host;
    std::string content;

private:
    std::unique_ptr<KvUniClient> maker;
};
