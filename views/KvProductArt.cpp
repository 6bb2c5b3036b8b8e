/*
 * Hands the compiled-in image table and its length to the resources.
 */
#include "views/KvProductArt.h"

void kvRegisterProductArt()
{
    kvRegisterResources(kvProductArt, kvProductArtCount);
}
