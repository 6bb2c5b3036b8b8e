// Keeps the core library non-empty while its folders fill up.
namespace kv
{
int coreAnchor()
{
    return 0;
}
} // namespace kv
