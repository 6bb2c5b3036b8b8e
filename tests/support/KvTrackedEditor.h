#pragma once
// The product's editor as the X tests have the core make it: every editor alive is in a
// list, one list per Tag, so a test finds the editor a plug-in instance opened.
#include "views/KvUniClientEditor.h"

#include <vector>

template <class Tag> class KvTrackedEditor : public KvUniClientEditor
{
public:
    explicit KvTrackedEditor(KvUniClient* client) : KvUniClientEditor(client)
    {
        made.push_back(this);
    }
    ~KvTrackedEditor() override { std::erase(made, this); }
    static inline std::vector<KvTrackedEditor*> made;

    /// The factory the core takes.
    static AEffEditor* make(KvUniClient* client) { return new KvTrackedEditor(client); }
};
