#pragma once

// The only meeting point between the host's audio thread and the other threads
// (host UI thread, preset-loader worker, getChunk callers).
//
// Flag               set by                               read by
// blockProcessing    non-audio writers, inside             audio thread at block start
//                    KvStateWriteGuard only
// inProcess          audio thread (KvAudioSection)         writers waiting to take the audio out
// midiTableSwapping  writer rebuilding the MIDI-learn      audio thread: drops controller,
//                    lists (inside a KvStateWriteGuard)    program-change and pressure input
// programLoaderRunning  starter of the loader (audio or    the loader start-up (one at a time)
//                    UI thread), cleared by the loader     and the destructor (waits for it)
// pendingProgram     audio/UI thread posting a program     the loader worker, latest wins
//                    change (-1 = none)
//
// blockProcessing/inProcess form a Dekker-style handshake: each side stores its own
// flag and then loads the other's. That only works with sequentially consistent
// operations on both sides, so every access here is seq_cst.
//
// Writers are serialised by stateWriterMutex: without it, one writer's clear of
// blockProcessing would let audio back in while a second writer is still mid-edit.
// The audio thread never takes the mutex. The mutex is recursive so that a guarded
// edit may call another guarded edit (a state load rebuilding the MIDI lists); the
// flag is cleared only when the outermost guard ends.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

/// A value written by one thread and read by others, where readers need only a
/// recent, untorn value (tempo, song position, peaks). Relaxed: no ordering with
/// other data unless a caller passes an order; stores stay plain moves on x86-64.
/// One writer at a time; += is a
/// load then a store, not an atomic read-modify-write.
template <typename T> class KvRelaxed
{
public:
    KvRelaxed(T v = T()) : value(v) {}
    KvRelaxed(const KvRelaxed& o) : value(o.load()) {}
    KvRelaxed& operator=(const KvRelaxed& o)
    {
        store(o.load());
        return *this;
    }
    KvRelaxed& operator=(T v)
    {
        store(v);
        return *this;
    }
    operator T() const { return load(); }
    T load(std::memory_order order = std::memory_order_relaxed) const { return value.load(order); }
    void store(T v, std::memory_order order = std::memory_order_relaxed) { value.store(v, order); }
    KvRelaxed& operator+=(T d)
    {
        store(load() + d);
        return *this;
    }
    KvRelaxed& operator-=(T d)
    {
        store(load() - d);
        return *this;
    }

private:
    static_assert(std::atomic<T>::is_always_lock_free);
    std::atomic<T> value;
};

struct KvHandOver
{
    std::atomic<uint8_t> blockProcessing{0};
    std::atomic<uint8_t> inProcess{0};
    std::atomic<uint8_t> midiTableSwapping{0};
    std::atomic<uint8_t> programLoaderRunning{0};
    std::atomic<int32_t> pendingProgram{-1};

    std::recursive_mutex stateWriterMutex;
    int writerDepth = 0; // guarded by stateWriterMutex

    KvHandOver() = default;
    KvHandOver(const KvHandOver&) = delete;
    KvHandOver& operator=(const KvHandOver&) = delete;

    /// Yields the processor until the flag clears. Never on the audio thread.
    static void waitWhileSet(const std::atomic<uint8_t>& flag)
    {
        while (flag.load() != 0)
            std::this_thread::yield();
    }

    /// Raises the flag; true when this call raised it (it was clear before).
    static bool raise(std::atomic<uint8_t>& flag) { return flag.exchange(1) == 0; }
    static void clear(std::atomic<uint8_t>& flag) { flag.exchange(0); }

    /// Audio thread, at block start. False: a writer holds the audio out, skip the block.
    bool enterAudio()
    {
        inProcess.exchange(1);
        if (blockProcessing.load() != 0)
        {
            inProcess.exchange(0);
            return false;
        }
        return true;
    }
    /// Audio thread, at every exit of a block that enterAudio admitted.
    void leaveAudio() { inProcess.exchange(0); }

    /// Writer side; the caller holds stateWriterMutex. Returns once no block runs.
    void holdAudioOut()
    {
        if (writerDepth++ == 0)
        {
            blockProcessing.exchange(1);
            waitWhileSet(inProcess);
        }
    }
    /// Writer side; the caller still holds stateWriterMutex.
    void releaseAudio()
    {
        if (--writerDepth == 0) blockProcessing.exchange(0);
    }

    /// Program-change request from any thread. True when the caller must start the
    /// loader; false when a running loader will pick the new value up itself.
    bool postProgram(int32_t program)
    {
        pendingProgram.exchange(program);
        return raise(programLoaderRunning);
    }
    /// Loader worker: takes the newest request (-1 when none is left).
    int32_t takeProgram() { return pendingProgram.exchange(-1); }
    /// Loader worker, after takeProgram gave -1: clears programLoaderRunning. False when
    /// a request slipped in meanwhile and this worker re-claimed the flag to load it.
    bool finishLoaderRun()
    {
        clear(programLoaderRunning);
        return pendingProgram.load() < 0 || !raise(programLoaderRunning);
    }
};

/// True on a thread while it runs an admitted audio block; code that must never
/// allocate there (buffer growth) checks it.
inline thread_local bool kvInAudioBlock = false;

/// Audio-thread scope: admitted() says whether the block may touch shared state.
class KvAudioSection
{
public:
    explicit KvAudioSection(KvHandOver& h) : handOver(h), entered(h.enterAudio())
    {
        outer = kvInAudioBlock;
        kvInAudioBlock = true;
    }
    ~KvAudioSection()
    {
        kvInAudioBlock = outer;
        if (entered) handOver.leaveAudio();
    }
    bool admitted() const { return entered; }

    KvAudioSection(const KvAudioSection&) = delete;
    KvAudioSection& operator=(const KvAudioSection&) = delete;

private:
    KvHandOver& handOver;
    bool entered;
    bool outer = false;
};

/// Non-audio writer scope: serialises with other writers and keeps the audio thread
/// out until destruction. Never construct it on the audio thread.
class KvStateWriteGuard
{
public:
    explicit KvStateWriteGuard(KvHandOver& h) : handOver(h), lock(h.stateWriterMutex)
    {
        handOver.holdAudioOut();
    }
    ~KvStateWriteGuard() { handOver.releaseAudio(); }

    KvStateWriteGuard(const KvStateWriteGuard&) = delete;
    KvStateWriteGuard& operator=(const KvStateWriteGuard&) = delete;

private:
    KvHandOver& handOver;
    std::lock_guard<std::recursive_mutex> lock;
};

/// Raises midiTableSwapping for a rebuild of the MIDI-learn lists. Use it inside a
/// KvStateWriteGuard: the flag only tells the audio thread to drop input, it does
/// not keep it from reading the lists.
class KvMidiTableSwap
{
public:
    explicit KvMidiTableSwap(KvHandOver& h) : handOver(h)
    {
        KvHandOver::raise(h.midiTableSwapping);
    }
    ~KvMidiTableSwap() { KvHandOver::clear(handOver.midiTableSwapping); }

    KvMidiTableSwap(const KvMidiTableSwap&) = delete;
    KvMidiTableSwap& operator=(const KvMidiTableSwap&) = delete;

private:
    KvHandOver& handOver;
};
