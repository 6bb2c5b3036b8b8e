// Benchmarks open editors, set zooms and write settings: they get a settings store of
// their own, so a run never changes the developer's (a zoom left at 200 % by one
// benchmark would make the next run's editor figures measure another window size).

#include "support/KvTempHome.h"

namespace
{
const KvTempHome benchHome;
} // namespace
