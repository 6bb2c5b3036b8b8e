#pragma once

/// Receiver of the edit context's messages (0 selection, 1 zone selected or created,
/// 2 selected sub-parameter, 3 modulation or content, 4 zone layout). Views register
/// with the edit context when built and unregister when destroyed; UI thread only.
class KvInfoListener
{
public:
    virtual ~KvInfoListener() = default;
    virtual void onInform(int message, void* value) = 0;
};
