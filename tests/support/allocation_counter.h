// Counts every operator new of the program it is linked into, so a test can check that a
// stretch of code allocates nothing. Link allocation_counter.cpp into that test only.
#pragma once

// Number of allocations through operator new / new[] since the program started.
long long allocationCount();
