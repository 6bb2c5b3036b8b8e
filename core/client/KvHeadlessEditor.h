#pragma once

#include "core/plugin/AEffEditor.h"

/// Editor used when no GUI library registered a factory: it has a rectangle but never a
/// window, so hosts that ask to open it get false and carry on without a view.
class KvHeadlessEditor : public AEffEditor
{
public:
    explicit KvHeadlessEditor(AudioEffect* effect) : effect(effect) {}

    AudioEffect* getEffect() override { return effect; }
    bool getRect(ERect** out) override;
    bool open(void* parent) override;
    void close() override {}
    bool isOpen() override { return false; }
    void idle() override {}
    /// Opening a folder needs no window of ours.
    int32_t openManualFolder() override;

private:
    AudioEffect* effect;
    ERect rect{0, 0, 720, 1024};
};
