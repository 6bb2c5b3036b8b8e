#pragma once
// The base library every part of the plug-in uses: the product's identity,
// host detection, the content folder registration and the one random
// generator shared by the UI and audio threads.

#include <cstdint>
#include <string>
#include <string_view>

/// The product identity the adapter hands over at start-up.
struct KvProductInfo
{
    std::string version = "2.000.000";
    std::int32_t formatVersion = 24;
    std::string productName = "Parvatone2";
};

/// The shared generator's start and the pattern engine's: the first and the sixth value
/// of an unseeded C rand(), the ones they took when the base library drew five.
inline constexpr std::int32_t kvGeneratorStart = 1804289383;
inline constexpr std::int32_t kvEngineRandomStart = 424238335;

/// Stores the identity, reports library mismatches (libraryCheck != 1, guiCheck
/// false), starts the random generator at kvGeneratorStart and starts the
/// background worker. UI thread, before anything else.
void initBaseLibrary(const KvProductInfo& info, int libraryCheck = 1, bool guiCheck = true);
/// Set by the adapter right after initBaseLibrary; the editor reads it to know
/// it runs under the adapter.
void markBaseLibraryInitialised();
bool isBaseLibraryInitialised();

/// The stored format version (24), written into chunk headers.
std::int32_t formatVersion();
/// The stored version string ("2.000.000").
std::string versionString();
/// The stored product name: settings key and message caption.
const char* productName();

/// Host kind from the host's vendor string: 1 Korvane, 2 Native Instruments,
/// 4 FXpansion, 5 Atomix, 6 Steinberg, 7 PreSonus, 8 Ableton, 9 Avid, else 0.
int detectHostKind(std::string_view vendorString);

/// Writes "contentpath" = <documents>/Korvane/<productName>/ and
/// "updatePathes" = 0 under the product key. Writes nothing and answers false
/// when the documents folder is unknown or the store cannot be written.
bool setupContentPaths(const std::string& productName);

/// Minimal-standard generator: advances the shared state by offset and answers
/// a value in 0..1 inclusive. Lock-free; UI and audio threads may both call it.
float randomUnitFloat(std::int32_t offset = 0);
/// The generator state, for tests and fixed-seed tools.
std::int32_t randomState();
void setRandomState(std::int32_t state);
