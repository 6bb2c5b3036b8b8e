/*
 * Keeps pointers to the registered tables and searches them newest first; registering the same
 * table pointer again changes nothing.
 */
#include "gui/base/KvResources.h"

#include <vector>

namespace
{
struct Table
{
    const KvResource* entries;
    size_t count;
};

std::vector<Table>& tables()
{
    // Built on the first call, so registering from another file's static initialiser works.
    static std::vector<Table> list;
    return list;
}
} // namespace

void kvRegisterResources(const KvResource* table, size_t count)
{
    for (const Table& t : tables())
        if (t.entries == table) return;
    tables().push_back({table, count});
}

const KvResource* kvFindResource(int32_t id)
{
    const auto& list = tables();
    for (auto t = list.rbegin(); t != list.rend(); ++t)
        for (size_t i = 0; i < t->count; ++i)
            if (t->entries[i].id == id) return &t->entries[i];
    return nullptr;
}
