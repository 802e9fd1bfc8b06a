// Whether this build can be held to the stream's deadlines. A sanitizer build runs several
// times slower and on a busy machine cannot always answer a block in time; a late block is
// then the program's specified reaction (silence, and the backlog as delay), not a fault.
// Checks that need every deadline met (silent blocks, the exact delay, pitch or level over
// a stretch) hold in ordinary builds; sanitizer builds check what does not depend on timing.
#pragma once

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kHoldsDeadlines = false;
#else
constexpr bool kHoldsDeadlines = true;
#endif
